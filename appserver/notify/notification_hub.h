#pragma once

// The server's side of the notification sockets: the second connections on
// which logged-on clients are told of the data events that other clients
// commit. A connection is accepted by the notification listener, greeted
// (plain or TLS, at the client's choice) and given a random 8-byte token; it
// receives nothing until a logged-on client claims it by handing that token
// back over its own authenticated connection ("TNotificationSocket" command
// 1), and an unclaimed one is closed when the claim time-out passes. From
// then on it carries the data events of every commit by another client that
// touched only tables its user may read. Committers never wait for a
// subscriber: each connection has a bounded queue (the oldest frame is
// dropped when it is full) and a thread of its own that writes it, and a
// subscriber that does not take a frame within the send time-out is closed.
// Byte layout: docs/formats.md, "The notification socket".

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "appserver/transport/served_connections.h"
#include "platform/socket.h"

namespace kov::core {
class TStringList;
}
namespace kov::database {
class TKODataEventList;
}
namespace kov::platform {
class TlsContext;
}

namespace kov::appserver {

using NotificationToken = std::array<uint8_t, 8>;

// The hub's limits; the listener fills them from the server's settings.
// Not thread-safe: one thread at a time. A value.
struct NotificationLimits {
  // Notification connections at once, in all and from one peer address.
  int32_t maxConnections = 256;
  int32_t maxConnectionsPerAddress = 64;
  // The greeting must come within this, and each frame must leave within
  // it (ms).
  int32_t sendTimeout = 10000;
  // A connection that no logged-on client claims within this is closed (ms).
  int32_t claimTimeout = 30000;
  // Frames waiting for one subscriber; beyond this the oldest is dropped.
  int32_t queueLength = 256;
  // Greetings other than TLS are refused.
  bool tlsRequired = false;
};

// Requires: every member is thread-safe. Open and Close come from the
// listener's owning thread.
class NotificationHub {
 public:
  // sealedLinksOnly: the server's connections must be sealed; a
  // notification link cannot be, so it is taken under TLS only.
  explicit NotificationHub(bool sealedLinksOnly = false);
  ~NotificationHub();
  NotificationHub(const NotificationHub&) = delete;
  NotificationHub& operator=(const NotificationHub&) = delete;

  // The listener is up on the port; TLS greetings are taken when tls is set.
  void Open(uint16_t port, const NotificationLimits& limits,
            std::shared_ptr<const platform::TlsContext> tls);
  // Closes every connection, waits for their threads, and takes no more.
  void Close();
  // The port clients are told to connect to; 0 while no listener is up.
  uint16_t Port() const;

  // Serves a newly accepted connection on a thread of its own, or answers
  // why it is refused (and closes it): the limits are reached.
  std::string Admit(platform::Socket socket, const std::string& address);

  // Ties the waiting connection with the token to the owner (the claiming
  // client's session, compared by address only), whose user may read the
  // tables named (upper-case codes). Answers the subscription's id, or 0
  // when no unclaimed connection has that token.
  uint64_t Claim(const NotificationToken& token, const void* owner,
                 std::set<std::string> readableTables);
  // Ends the subscription and closes its connection; an unknown id does
  // nothing.
  void Drop(uint64_t id);

  // Queues the events for every subscriber but the publisher whose user may
  // read every touched table. Never waits on a subscriber, never raises.
  void Publish(database::TKODataEventList& events, const core::TStringList& touchedTables,
               const void* publisher);

  // Connections open now (claimed or not), and frames dropped for full
  // queues since the start.
  size_t ConnectionCount();
  int64_t DroppedFrames() const;

 private:
  const bool sealedLinksOnly_;
  struct Connection;
  void Serve(Connection& c);
  bool Greet(Connection& c);
  void WaitForClaim(Connection& c);
  void Write(Connection& c);
  void Queue(database::TKODataEventList& events, const core::TStringList& touchedTables,
             const void* publisher);
  void ReapFinished();

  mutable std::mutex lock_;
  ServedConnectionList<Connection> connections_;
  uint16_t port_ = 0;
  bool open_ = false;
  NotificationLimits limits_;
  std::shared_ptr<const platform::TlsContext> tls_;
  uint64_t nextId_ = 1;
  std::atomic<int64_t> dropped_{0};
};

}  // namespace kov::appserver
