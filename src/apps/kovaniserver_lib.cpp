// The in-process server library: the C entry points through which a client
// in the same process hands whole messages to the stand-in server.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_database.h"
#include "appserver/main/server_settings.h"
#include "appserver/transport/inproc_client.h"
#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"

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
    // one the server reads the program's configuration.
    std::unique_ptr<kov::core::TIniFile> own;
    if (const char* path = std::getenv("KOVANI_SERVER_INI"); path != nullptr && *path != 0)
      own = std::make_unique<kov::core::TIniFile>(path);
    kov::core::TCustomIniFile& ini = own ? *own : kov::core::ConfigIni();
    const auto settings = kov::appserver::ServerSettings::FromIni(ini);
    kov::appserver::PrepareServerDataLayers(ini);
    gDatabase = kov::appserver::TServerDatabase::Open(
        kov::appserver::ServerDatabaseSettings::FromIni(ini));
    gDispatcher = std::make_shared<TDispatcher>(kov::appserver::DefaultServantRegistry(),
                                                settings.wire, gDatabase->Environment());
  }
  return gDispatcher;
}

// A reply block the caller releases with FreeReply.
uint8_t* CopyOut(const void* data, size_t size) {
  auto* block = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (block != nullptr && size > 0) std::memcpy(block, data, size);
  return block;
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
__attribute__((visibility("default"))) int Communicate(void* client, const uint8_t* request,
                                                       size_t requestSize, uint8_t** reply,
                                                       size_t* replySize) {
  *reply = nullptr;
  *replySize = 0;
  try {
    const auto& answer = static_cast<InprocClient*>(client)->Communicate(request, requestSize);
    *replySize = static_cast<size_t>(answer.MessageSize());
    *reply = CopyOut(answer.Message(), *replySize);
    return *reply != nullptr ? 0 : 1;
  } catch (const std::exception& e) {
    *replySize = std::strlen(e.what());
    *reply = CopyOut(e.what(), *replySize);
    return 1;
  }
}

__attribute__((visibility("default"))) void FreeReply(uint8_t* reply) { std::free(reply); }

__attribute__((visibility("default"))) void CleanUpClient(void* client) {
  delete static_cast<InprocClient*>(client);
}

__attribute__((visibility("default"))) void BeforeFreeLibrary() {
  std::lock_guard guard(gLock);
  gDispatcher.reset();
  gDatabase.reset();
}

}  // extern "C"
