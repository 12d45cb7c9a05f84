#pragma once

// Clients whose server objects outlive any one connection, by the key they
// send with every message: clients of the recoverable framing by the GUID
// in their footers, HTTP tunnel sessions by their handle. A client's
// context lives here with the reply to its last message. How many clients
// are remembered is bounded, in all and per peer address (counted as
// platform::AddressGroup counts it: an IPv6 /64 is one address), so that
// made-up keys cannot fill memory; clients idle past a limit are forgotten,
// and so are those that have not logged on within the logon limit.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "appserver/dispatch/client_context.h"
#include "platform/mutex.h"
#include "protocol/command_stream.h"

namespace kov::appserver {

// One such client, reached from whichever connection or request it comes
// with.
// Requires: `running` held for every member but `address` and `created`
// (const).
struct ClientSession {
  ClientSession(const protocol::WireSettings& settings, std::string peer)
      : cachedReply(256, settings), address(std::move(peer)) {}
  // Held while a message of this client runs or its reply is sent; another
  // connection of the same client meanwhile gets "busy".
  platform::Mutex running;
  ClientContext context GUARDED_BY(running);
  int32_t lastMsgId GUARDED_BY(running) = -1;
  // The TCP connection (its server's serial) the client last came over.
  uint64_t connection GUARDED_BY(running) = 0;
  protocol::TCommandStream cachedReply GUARDED_BY(running);
  // The cached reply was sealed by a link the client has since replaced
  // with one proved on another connection.
  bool cachedUnderEarlierLink GUARDED_BY(running) = false;
  std::chrono::steady_clock::time_point lastUsed GUARDED_BY(running) =
      std::chrono::steady_clock::now();
  // The peer address the client first came from, and when.
  const std::string address;
  const std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
};

// A new client that the server has no room for.
class ERecoverableSessionLimit : public Exception {
 public:
  KOV_ERROR_NAME("ERecoverableSessionLimit")
  KOV_ERROR_CATEGORY(kLimit)
  using Exception::Exception;
};

struct ClientSessionLimits {
  int32_t total = 1024;
  int32_t perAddress = 64;
  // What the refusal calls these clients.
  const char* noun = "recoverable clients";
  // Clients that cost nothing to make (an HTTP request each) are held
  // apart until they log on: they count against the limits only once
  // Admit takes them in, and meanwhile against pools of their own of the
  // same sizes, where a newcomer takes the place of the oldest of its
  // address (or of all) that is not running. So made-up clients that never
  // log on crowd out neither logged-on clients nor, beyond the moment a
  // logon takes, a client about to log on.
  bool pendingApart = false;
};

// Thread-safe: every member takes the one lock; the sessions it answers
// are then guarded by their own `running`.
template <size_t KeySize>
class ClientSessions {
 public:
  using Key = std::array<uint8_t, KeySize>;

  // The count of remembered clients is kept in `counter` as well, when
  // given. A client not logged on is forgotten after `logonLimit` (zero:
  // only when idle).
  ClientSessions(std::chrono::milliseconds idleLimit, ClientSessionLimits limits = {},
                 std::atomic<int64_t>* counter = nullptr,
                 std::chrono::milliseconds logonLimit = std::chrono::milliseconds::zero())
      : idleLimit_(idleLimit), logonLimit_(logonLimit), limits_(limits), counter_(counter) {}
  ~ClientSessions();
  ClientSessions(const ClientSessions&) = delete;
  ClientSessions& operator=(const ClientSessions&) = delete;

  // The session of the key, or none.
  std::shared_ptr<ClientSession> Find(const Key& key);
  // The session of the key, made for a client from `address` when there is
  // none; raises ERecoverableSessionLimit when the server, or that address,
  // has no room for another (after forgetting clients past their limits).
  std::shared_ptr<ClientSession> Add(const Key& key, const protocol::WireSettings& settings,
                                     const std::string& address = {});
  void Drop(const Key& key);
  // With pendingApart: the client of the key has logged on and now counts
  // against the limits; when its address or the server has no room for it
  // it is forgotten and the answer says why (empty when it is taken in, or
  // was already; a refusal too when it was forgotten meanwhile). Not while
  // the caller holds the session's `running`.
  std::string Admit(const Key& key);
  // Forgets sessions idle longer than the limit, or not logged on within
  // the logon limit (never one that is running).
  void DropIdle();
  size_t Count();

 private:
  platform::Mutex lock_;
  using Map = std::map<Key, std::shared_ptr<ClientSession>>;
  void DropIdleLocked() REQUIRES(lock_);
  // Why a new client from the address finds no room; empty when it does.
  std::string Refusal(const std::string& address) REQUIRES(lock_);
  // Makes room in the pending pools for a newcomer from the address by
  // forgetting the oldest pending client there that is not running; false
  // when every one is running.
  bool MakePendingRoom(const std::string& group) REQUIRES(lock_);
  // Which pending pool has no room for a newcomer from the address: 1 the
  // address's, 2 the server's, 0 none.
  int PendingPoolFull(const std::string& group) REQUIRES(lock_);
  // Removes the session from the map and the counts; answers the next.
  typename Map::iterator Forget(typename Map::iterator it) REQUIRES(lock_);
  void Tally(int64_t delta) {
    if (counter_ != nullptr) *counter_ += delta;
  }

  Map sessions_ GUARDED_BY(lock_);
  // Remembered clients by address group: those counted against the limits
  // and, with pendingApart, those not taken in yet.
  std::map<std::string, int32_t> perAddress_ GUARDED_BY(lock_);
  std::set<Key> pending_ GUARDED_BY(lock_);
  std::map<std::string, int32_t> pendingPerAddress_ GUARDED_BY(lock_);
  std::chrono::milliseconds idleLimit_;
  std::chrono::milliseconds logonLimit_;
  ClientSessionLimits limits_;
  std::atomic<int64_t>* counter_;
};

extern template class ClientSessions<16>;
extern template class ClientSessions<32>;

}  // namespace kov::appserver
