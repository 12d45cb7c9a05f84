// The in-process server library: the C entry points through which a client
// in the same process hands whole messages to the stand-in server.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/servants/default_servants.h"
#include "appserver/transport/inproc_client.h"
#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/ini/read_once_ini.h"
#include "core/log/core_log.h"
#include "schema/record_settings.h"
#include "sql/data_layer_settings.h"

using kov::appserver::InprocClient;
using kov::appserver::TDispatcher;

namespace {

// The server database and the dispatcher are shared by every client of the
// process and made on the first SetUpClient; a database that does not open
// refuses every client (SetUpClient answers null) until it does.
// BeforeFreeLibrary lets them go, and the next SetUpClient reads the
// settings again (KOVANI_SERVER_INI, else the program's configuration).
std::mutex gLock;
std::shared_ptr<kov::appserver::TServerDatabase> gDatabase;
std::shared_ptr<const TDispatcher> gDispatcher;

std::shared_ptr<const TDispatcher> Dispatcher() {
  std::lock_guard guard(gLock);
  if (!gDispatcher) {
    // A program may give the server a settings file of its own; without
    // one the server reads the program's configuration. The file is read
    // once for the many keys of a start; the next start reads it again.
    std::unique_ptr<kov::core::TReadOnceIniFile> own;
    if (const char* path = std::getenv("KOVANI_SERVER_INI"); path != nullptr && *path != 0)
      own = std::make_unique<kov::core::TReadOnceIniFile>(path);
    kov::core::TCustomIniFile& ini = own ? *own : kov::core::ConfigIni();
    const auto settings = kov::appserver::ServerSettings::FromIni(ini);
    kov::appserver::PrepareServerDataLayers(ini);
    // That runs once per process; the data layers' own settings (the
    // calculated fields file, the scripts' folder, the record caches) are
    // read again with the rest, from the settings this server starts with.
    kov::sql::SetDataLayerSettings(kov::sql::ReadDataLayerSettings(ini));
    kov::schema::SetRecordLayerSettings(
        kov::schema::ReadRecordLayerSettings(ini, kov::core::LocalNow()));
    gDatabase =
        kov::appserver::TServerDatabase::Open(kov::appserver::ServerDatabaseSettings::FromIni(ini));
    gDispatcher =
        std::make_shared<TDispatcher>(kov::appserver::DefaultServantRegistry(), settings.wire,
                                      gDatabase->Environment(), settings.limits);
  }
  return gDispatcher;
}

// A call that names no client, no request bytes for a length, or nowhere
// to put the reply is refused (1, with its reason in *reply where that can
// be set) before anything is read: 0 for a call that may go on.
int RefuseCall(const void* client, const uint8_t* request, size_t requestSize,
               const uint8_t** reply, size_t* replySize) {
  if (reply == nullptr || replySize == nullptr) return 1;
  const char* reason = client == nullptr                        ? "No client context was given"
                       : request == nullptr && requestSize != 0 ? "No request bytes were given"
                                                                : nullptr;
  if (reason == nullptr) return 0;
  *reply = reinterpret_cast<const uint8_t*>(reason);
  *replySize = std::strlen(reason);
  return 1;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* SetUpClient() {
  try {
    return new InprocClient(Dispatcher());
  } catch (...) {
    return nullptr;
  }
}

// 0 with the reply message in *reply; 1 with the failure's text in *reply.
// Either stays with the client context until its next message or its
// clean-up, so no reply is copied out or freed per message.
__attribute__((visibility("default"))) int Communicate(void* client, const uint8_t* request,
                                                       size_t requestSize, const uint8_t** reply,
                                                       size_t* replySize) {
  if (const int refused = RefuseCall(client, request, requestSize, reply, replySize))
    return refused;
  auto& context = *static_cast<InprocClient*>(client);
  *reply = nullptr;
  *replySize = 0;
  try {
    const auto& answer = context.Communicate(request, requestSize);
    *reply = answer.Message();
    *replySize = static_cast<size_t>(answer.MessageSize());
    return 0;
  } catch (const std::exception& e) {
    const std::string& failure = context.KeepFailure(e.what());
    *reply = reinterpret_cast<const uint8_t*>(failure.data());
    *replySize = failure.size();
    return 1;
  }
}

// As Communicate, but a large reply (one whose buffer the server would free
// before its next reply) is handed over: *block is then its buffer, from
// malloc, of *blockSize bytes holding the message at its start, which the
// caller frees with free; otherwise *block is null and the reply is lent as
// by Communicate.
__attribute__((visibility("default"))) int CommunicateHandingOver(
    void* client, const uint8_t* request, size_t requestSize, const uint8_t** reply,
    size_t* replySize, void** block, size_t* blockSize) {
  // Without somewhere to put a block, the reply is lent.
  if (block == nullptr || blockSize == nullptr)
    return Communicate(client, request, requestSize, reply, replySize);
  *block = nullptr;
  *blockSize = 0;
  if (const int refused = RefuseCall(client, request, requestSize, reply, replySize))
    return refused;
  auto& context = *static_cast<InprocClient*>(client);
  *reply = nullptr;
  *replySize = 0;
  *block = nullptr;
  *blockSize = 0;
  try {
    kov::protocol::TMessageBuffer handed;
    const std::span<const uint8_t> answer = context.Communicate(request, requestSize, handed);
    *reply = answer.data();
    *replySize = answer.size();
    *blockSize = handed.size();
    *block = handed.Release();
    return 0;
  } catch (const std::exception& e) {
    const std::string& failure = context.KeepFailure(e.what());
    *reply = reinterpret_cast<const uint8_t*>(failure.data());
    *replySize = failure.size();
    return 1;
  }
}

__attribute__((visibility("default"))) void CleanUpClient(void* client) {
  delete static_cast<InprocClient*>(client);
}

__attribute__((visibility("default"))) void BeforeFreeLibrary() {
  std::lock_guard guard(gLock);
  gDispatcher.reset();
  gDatabase.reset();
}

}  // extern "C"
