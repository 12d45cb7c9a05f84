#pragma once

// The in-process server: "DLL" loads the server library into the process
// and hands it every message through its C entry points. Nothing is
// compressed and no keep-alive is needed.

#include <string>

#include "appclient/communicator.h"

namespace kov::appclient {

// The C entry points of the in-process server library.
extern "C" {
using SetUpClientFn = void* (*)();
// 0 on success with the whole reply message in *reply; otherwise a
// failure, *reply then holds its text or nothing. Either belongs to the
// client context and stays valid until its next message or its clean-up.
using CommunicateFn = int (*)(void* client, const uint8_t* request, size_t requestSize,
                              const uint8_t** reply, size_t* replySize);
// As CommunicateFn, but a large reply may be handed over: *block is then
// its buffer (from malloc, *blockSize bytes, the message at its start), the
// caller's to free; otherwise *block is null and the reply is lent.
using CommunicateHandingOverFn = int (*)(void* client, const uint8_t* request, size_t requestSize,
                                         const uint8_t** reply, size_t* replySize, void** block,
                                         size_t* blockSize);
using CleanUpClientFn = void (*)(void* client);
using BeforeFreeLibraryFn = void (*)();
}

// Requires: as TCommunicator.
class TDLLServerCommunicator : public TCommunicator {
 public:
  TDLLServerCommunicator() = default;
  ~TDLLServerCommunicator() override;

  std::string CommunictorCode() const override { return "DLL"; }
  bool UseCompression() override { return false; }
  void DoDisconnect() override;
  bool InternalConnect(const std::string& connectString) override;
  void InternalSendReceiveData(protocol::TCommandStream& send,
                               protocol::TCommandStream& receive) override;
  std::string Address() override { return "DLLSERVER"; }
  bool NeedsKeepAlives() override { return false; }
  // Nothing leaves the process.
  bool LinkIsSecure() const override { return true; }

 private:
  SetUpClientFn fSetUpClientfn = nullptr;
  CleanUpClientFn fCleanUpClientProc = nullptr;
  CommunicateFn communicate_ = nullptr;
  // Null for a library without it: every reply is then copied out.
  CommunicateHandingOverFn communicateHandingOver_ = nullptr;
  void* fClientPointer = nullptr;
};

// Calls the loaded library's "BeforeFreeLibrary" (at shutdown); nothing when
// no library was loaded.
void BeforeFreeServerLibrary();

}  // namespace kov::appclient
