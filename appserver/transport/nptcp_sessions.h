#pragma once

// Clients of the recoverable framing, by the GUID in their footers. A
// client's objects live here across reconnects, with the id of its last
// message and the reply to it, so that a repeated message is answered from
// the cache and never run twice. How many clients are remembered is bounded,
// in all and per peer address, so that made-up GUIDs cannot fill memory.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "appserver/dispatch/client_context.h"
#include "platform/mutex.h"
#include "protocol/command_stream.h"

namespace kov::appserver {

// One client of the recoverable framing, reached from whichever connection
// it comes back on.
// Requires: `running` held for every member but `address` (const).
struct NptcpSession {
  NptcpSession(const protocol::WireSettings& settings, std::string peer)
      : cachedReply(256, settings), address(std::move(peer)) {}
  // Held while a message of this client runs or its reply is sent; another
  // connection of the same client meanwhile gets "busy".
  platform::Mutex running;
  ClientContext context GUARDED_BY(running);
  int32_t lastMsgId GUARDED_BY(running) = -1;
  protocol::TCommandStream cachedReply GUARDED_BY(running);
  std::chrono::steady_clock::time_point lastUsed GUARDED_BY(running) =
      std::chrono::steady_clock::now();
  // The peer address the client first came from.
  const std::string address;
};

// A new client of the recoverable framing that the server has no room for.
class ERecoverableSessionLimit : public Exception {
 public:
  KOV_ERROR_NAME("ERecoverableSessionLimit")
  KOV_ERROR_CATEGORY(kLimit)
  using Exception::Exception;
};

struct NptcpSessionLimits {
  int32_t total = 1024;
  int32_t perAddress = 64;
};

// Thread-safe: every member takes the one lock; the sessions it answers
// are then guarded by their own `running`.
class NptcpSessions {
 public:
  using Guid = std::array<uint8_t, 16>;

  // The count of remembered clients is kept in `counter` as well, when given.
  NptcpSessions(std::chrono::milliseconds idleLimit, NptcpSessionLimits limits = {},
                std::atomic<int64_t>* counter = nullptr)
      : idleLimit_(idleLimit), limits_(limits), counter_(counter) {}
  ~NptcpSessions();
  NptcpSessions(const NptcpSessions&) = delete;
  NptcpSessions& operator=(const NptcpSessions&) = delete;

  // The session of the GUID, or none.
  std::shared_ptr<NptcpSession> Find(const Guid& guid);
  // The session of the GUID, made for a client from `address` when there is
  // none; raises ERecoverableSessionLimit when the server, or that address,
  // has no room for another (after forgetting clients idle past the limit).
  std::shared_ptr<NptcpSession> Add(const Guid& guid, const protocol::WireSettings& settings,
                                    const std::string& address = {});
  void Drop(const Guid& guid);
  // Forgets sessions idle longer than the limit (never one that is running).
  void DropIdle();
  size_t Count();

 private:
  platform::Mutex lock_;
  using Map = std::map<Guid, std::shared_ptr<NptcpSession>>;
  void DropIdleLocked() REQUIRES(lock_);
  // Why a new client from the address finds no room; empty when it does.
  std::string Refusal(const std::string& address) REQUIRES(lock_);
  // Removes the session from the map and the counts; answers the next.
  Map::iterator Forget(Map::iterator it) REQUIRES(lock_);
  void Tally(int64_t delta) {
    if (counter_ != nullptr) *counter_ += delta;
  }

  Map sessions_ GUARDED_BY(lock_);
  std::map<std::string, int32_t> perAddress_ GUARDED_BY(lock_);
  std::chrono::milliseconds idleLimit_;
  NptcpSessionLimits limits_;
  std::atomic<int64_t>* counter_;
};

}  // namespace kov::appserver
