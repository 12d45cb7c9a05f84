#include "appclient/dll_communicator.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/process_paths.h"
#include "protocol/message_buffer.h"
#include "protocol/protocol_errors.h"

namespace kov::appclient {

namespace {

// The library stays loaded for the life of the process once a connect found
// its "Communicate" entry point.
struct ServerLibrary {
  std::mutex ConnectLock;
  void* handle = nullptr;
};
ServerLibrary& Library() {
  static ServerLibrary library;
  return library;
}

template <typename Fn>
Fn Entry(void* handle, const char* name) {
  return reinterpret_cast<Fn>(::dlsym(handle, name));
}

}  // namespace

TDLLServerCommunicator::~TDLLServerCommunicator() { Disconnect(); }

bool TDLLServerCommunicator::InternalConnect(const std::string&) {
  {
    ServerLibrary& lib = Library();
    std::lock_guard guard(lib.ConnectLock);
    if (lib.handle == nullptr) {
      std::string path = settings_.serverLibrary;
      if (path.empty()) path = platform::ExecutableFolder() + "libkovaniserver.so";
      void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* err = ::dlerror();
        throw Exception("Unable to load DllServer.Dll with error code: " +
                        std::string(err != nullptr ? err : path));
      }
      if (::dlsym(handle, "Communicate") == nullptr) {
        ::dlclose(handle);
        throw Exception("Communicate entry point could not be found");
      }
      lib.handle = handle;
    }
    communicate_ = Entry<CommunicateFn>(lib.handle, "Communicate");
    communicateHandingOver_ = Entry<CommunicateHandingOverFn>(lib.handle, "CommunicateHandingOver");
    fSetUpClientfn = Entry<SetUpClientFn>(lib.handle, "SetUpClient");
    fCleanUpClientProc = Entry<CleanUpClientFn>(lib.handle, "CleanUpClient");
  }
  if (fSetUpClientfn == nullptr || fCleanUpClientProc == nullptr)
    throw Exception("The in-process server library lacks SetUpClient or CleanUpClient");
  fClientPointer = fSetUpClientfn();
  if (fClientPointer == nullptr) throw Exception("The in-process server refused a client");
  // Nothing travels over a network: never compress.
  for (protocol::TCommandStream* s : {static_cast<protocol::TCommandStream*>(&BatchStream),
                                      &SubStream, &ResultStream, &ClientCommandStream})
    s->SetCompressionThreshold(std::numeric_limits<int32_t>::max());
  return true;
}

void TDLLServerCommunicator::InternalSendReceiveData(protocol::TCommandStream& send,
                                                     protocol::TCommandStream& receive) {
  if (fClientPointer == nullptr)
    throw protocol::ECommunicationError("trying to Communicate on a dead channel");
  send.FillInLength();
  const uint8_t* reply = nullptr;
  size_t replySize = 0;
  void* handed = nullptr;
  size_t handedSize = 0;
  const int rc = communicateHandingOver_ != nullptr
                     ? communicateHandingOver_(fClientPointer, send.Message(),
                                               static_cast<size_t>(send.MessageSize()), &reply,
                                               &replySize, &handed, &handedSize)
                     : communicate_(fClientPointer, send.Message(),
                                    static_cast<size_t>(send.MessageSize()), &reply, &replySize);
  // A handed-over reply's buffer is ours from here on, whatever happens.
  protocol::TMessageBuffer block = protocol::TMessageBuffer::Adopt(handed, handedSize);
  if (rc != 0) {
    throw protocol::ECommunicationError(
        "The in-process server failed: " +
        (reply != nullptr ? std::string(reinterpret_cast<const char*>(reply), replySize)
                          : std::string("no reason given")));
  }
  // A handed-over block holds the reply at its start; a library that says
  // otherwise is not read past its block.
  if (block.data() != nullptr && (reply != block.data() || replySize > block.size()))
    throw protocol::ECommunicationError(
        "The in-process server handed over a reply that its block does not hold");
  // A reply handed over whole becomes the stream's own buffer (its old one
  // freed with block), unless its length is not one its bytes hold: then,
  // as a lent reply, it is read through the reader below, which fails alike.
  if (block.data() != nullptr && receive.AdoptMessage(block, replySize)) {
    receive.MoveToParameterStreamStart();
    return;
  }
  // The whole reply is at hand: once its declared length is no more than
  // what came, the buffer is set aside at that length at once.
  int32_t declared = 0;
  if (reply != nullptr && replySize >= 4) std::memcpy(&declared, reply, 4);
  const bool vouched = std::abs(static_cast<int64_t>(declared)) <= static_cast<int64_t>(replySize);
  const auto* p = reply;
  size_t at = 0;
  receive.ReadWithReadfn(
      [&](void* buffer, int64_t count) -> int64_t {
        const size_t n = std::min(static_cast<size_t>(count), replySize - at);
        if (n == 0) return -1;
        std::memcpy(buffer, p + at, n);
        at += n;
        return static_cast<int64_t>(n);
      },
      {}, vouched);
  receive.MoveToParameterStreamStart();
}

void TDLLServerCommunicator::DoDisconnect() {
  if (fClientPointer != nullptr && fCleanUpClientProc != nullptr)
    fCleanUpClientProc(fClientPointer);
  fClientPointer = nullptr;
}

void BeforeFreeServerLibrary() {
  ServerLibrary& lib = Library();
  std::lock_guard guard(lib.ConnectLock);
  if (lib.handle == nullptr) return;
  if (auto fn = Entry<BeforeFreeLibraryFn>(lib.handle, "BeforeFreeLibrary")) fn();
}

}  // namespace kov::appclient
