#pragma once

// Clients of the recoverable framing, by the GUID in their footers. A
// client's objects live here across reconnects, with the id of its last
// message and the reply to it, so that a repeated message is answered from
// the cache and never run twice.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "appclient/command_stream.h"
#include "appserver/dispatch/client_context.h"

namespace kov::appserver {

struct NptcpSession {
  explicit NptcpSession(const appclient::WireSettings& settings) : cachedReply(256, settings) {}
  // Held while a message of this client runs or its reply is sent; another
  // connection of the same client meanwhile gets "busy".
  std::mutex running;
  ClientContext context;
  int32_t lastMsgId = -1;
  appclient::TCommandStream cachedReply;
  std::chrono::steady_clock::time_point lastUsed = std::chrono::steady_clock::now();
};

class NptcpSessions {
 public:
  using Guid = std::array<uint8_t, 16>;

  explicit NptcpSessions(std::chrono::milliseconds idleLimit) : idleLimit_(idleLimit) {}

  // The session of the GUID, or none.
  std::shared_ptr<NptcpSession> Find(const Guid& guid);
  std::shared_ptr<NptcpSession> Add(const Guid& guid, const appclient::WireSettings& settings);
  void Drop(const Guid& guid);
  // Forgets sessions idle longer than the limit (never one that is running).
  void DropIdle();
  size_t Count();

 private:
  std::mutex lock_;
  std::map<Guid, std::shared_ptr<NptcpSession>> sessions_;
  std::chrono::milliseconds idleLimit_;
};

}  // namespace kov::appserver
