#include "appserver/notify/notification_hub.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "appserver/notify/notification_frame.h"
#include "appserver/transport/connection_refusals.h"
#include "core/log/core_log.h"
#include "core/text/string_list.h"
#include "database/changes/data_event.h"
#include "platform/exception.h"
#include "platform/guid.h"
#include "platform/tls.h"
#include "protocol/notification_wire.h"

namespace kov::appserver {

using Frame = std::shared_ptr<const std::vector<uint8_t>>;

struct NotificationHub::Connection {
  platform::Socket socket;
  std::string address;
  std::thread thread;
  std::condition_variable wake;
  std::atomic<bool> done{false};
  // The rest is guarded by the hub's lock.
  NotificationToken token{};
  bool greeted = false;
  bool stopping = false;
  uint64_t id = 0;  // non-zero once claimed
  const void* owner = nullptr;
  std::set<std::string> readable;
  std::deque<Frame> queue;
};

namespace {

// How often a connection waiting for its claim looks whether its client
// has hung up.
constexpr auto kHangUpCheck = std::chrono::milliseconds(200);

class ENotificationConnection : public Exception {
 public:
  KOV_ERROR_NAME("ENotificationConnection")
  using Exception::Exception;
};

// Compares without an early exit, so that the time taken tells nothing of
// how much of a guessed token was right.
bool SameToken(const NotificationToken& a, const NotificationToken& b) {
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

// Whether the peer has closed its end (or sent something, which a client
// never does on this connection).
bool PeerGone(platform::Socket& socket) {
  if (!socket.WaitReadable(0)) return false;
  try {
    uint8_t byte = 0;
    if (socket.ReceiveSome(&byte, 1, 0) == 0) return true;
    core::Log("Notification connection closed: the client sent data");
    return true;
  } catch (const platform::ESocketTimeout&) {
    return false;  // a TLS record without data
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

NotificationHub::NotificationHub(bool sealedLinksOnly) : sealedLinksOnly_(sealedLinksOnly) {}

NotificationHub::~NotificationHub() { Close(); }

void NotificationHub::Open(uint16_t port, const NotificationLimits& limits,
                           std::shared_ptr<const platform::TlsContext> tls) {
  std::lock_guard guard(lock_);
  port_ = port;
  limits_ = limits;
  tls_ = std::move(tls);
  open_ = true;
}

void NotificationHub::Close() {
  std::list<std::unique_ptr<Connection>> all;
  {
    std::lock_guard guard(lock_);
    open_ = false;
    port_ = 0;
    for (auto& c : connections_) {
      c->stopping = true;
      c->socket.Shutdown();
      c->wake.notify_all();
    }
    all.swap(connections_);
  }
  for (auto& c : all)
    if (c->thread.joinable()) c->thread.join();
}

uint16_t NotificationHub::Port() const {
  std::lock_guard guard(lock_);
  return port_;
}

size_t NotificationHub::ConnectionCount() {
  std::lock_guard guard(lock_);
  return ServedPeers(connections_).size();
}

int64_t NotificationHub::DroppedFrames() const { return dropped_; }

void NotificationHub::ReapFinished() {
  ServedConnectionList<Connection> finished;
  {
    std::lock_guard guard(lock_);
    finished = TakeFinished(connections_);
  }
  JoinFinished(finished);
}

std::string NotificationHub::Admit(platform::Socket socket, const std::string& address) {
  ReapFinished();
  std::lock_guard guard(lock_);
  const std::string refusal =
      open_ ? AdmissionRefusal(ServedPeers(connections_), address, limits_.maxConnections,
                               limits_.maxConnectionsPerAddress, "notification connections")
            : "The notification listener is closed";
  if (!refusal.empty()) {
    socket.Close();
    return refusal;
  }
  auto connection = std::make_unique<Connection>();
  connection->socket = std::move(socket);
  connection->address = address;
  Connection& c = *connection;
  connections_.push_back(std::move(connection));
  c.thread = std::thread([this, &c] {
    Serve(c);
    c.done = true;
  });
  return {};
}

void NotificationHub::Serve(Connection& c) {
  try {
    if (Greet(c)) {
      WaitForClaim(c);
      Write(c);
    }
  } catch (const std::exception& e) {
    core::Log("Notification connection from " + c.address + " closed: " + e.what());
  }
  // Close and Drop shut the socket down under the lock; closing under it
  // too means they never touch a descriptor that is being closed.
  std::lock_guard guard(lock_);
  c.socket.Close();
}

bool NotificationHub::Greet(Connection& c) {
  int32_t timeout = 0;
  bool tlsRequired = false;
  std::shared_ptr<const platform::TlsContext> tls;
  {
    std::lock_guard guard(lock_);
    timeout = limits_.sendTimeout;
    tlsRequired = limits_.tlsRequired;
    tls = tls_;
  }
  // One byte exactly: a TLS handshake may follow at once, and nothing of it
  // may be read ahead before the session starts.
  uint8_t greeting = 0;
  if (c.socket.ReceiveSome(&greeting, 1, timeout) == 0)
    throw ENotificationConnection("Closed before its greeting");
  if (greeting == protocol::kNotificationGreetingTls) {
    if (!tls) throw ENotificationConnection("This server does not accept TLS connections");
    c.socket.StartTlsServer(tls, timeout);
  } else if (greeting != protocol::kNotificationGreetingPlain) {
    throw ENotificationConnection("Unknown notification greeting " + std::to_string(greeting));
  } else if (tlsRequired) {
    throw ENotificationConnection("This server accepts TLS connections only");
  } else if (sealedLinksOnly_) {
    // Events in the clear would bypass the sealing every other message
    // of the client gets.
    throw ENotificationConnection(
        "This server takes sealed connections only and a notification link cannot be sealed: "
        "notifications are sent over TLS only");
  }
  NotificationToken token{};
  if (!platform::CryptoRandomBytes(token.data(), token.size()))
    throw ENotificationConnection("No random source for the notification token");
  {
    // Known before it is sent: the client may claim it at once.
    std::lock_guard guard(lock_);
    if (c.stopping) return false;
    c.token = token;
    c.greeted = true;
  }
  c.socket.SendAll(token.data(), token.size(), timeout);
  return true;
}

void NotificationHub::WaitForClaim(Connection& c) {
  std::unique_lock guard(lock_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.claimTimeout);
  for (;;) {
    // A client that hung up meanwhile gives its place back at once, not
    // at the claim time-out.
    const auto next = std::min(deadline, std::chrono::steady_clock::now() + kHangUpCheck);
    if (c.wake.wait_until(guard, next, [&c] { return c.id != 0 || c.stopping; })) return;
    if (std::chrono::steady_clock::now() >= deadline)
      throw ENotificationConnection("No logged-on client claimed it within " +
                                    std::to_string(limits_.claimTimeout) + " ms");
    guard.unlock();
    const bool gone = PeerGone(c.socket);
    guard.lock();
    if (gone && c.id == 0 && !c.stopping)
      throw ENotificationConnection("The client closed it before claiming it");
  }
}

void NotificationHub::Write(Connection& c) {
  std::unique_lock guard(lock_);
  const int32_t timeout = limits_.sendTimeout;
  while (!c.stopping) {
    if (c.queue.empty()) {
      // A client that went away is noticed while nothing is being sent.
      c.wake.wait_for(guard, std::chrono::seconds(1),
                      [&c] { return !c.queue.empty() || c.stopping; });
      if (c.stopping) break;
      if (c.queue.empty()) {
        guard.unlock();
        const bool gone = PeerGone(c.socket);
        guard.lock();
        if (gone) break;
        continue;
      }
    }
    const Frame frame = std::move(c.queue.front());
    c.queue.pop_front();
    guard.unlock();
    // A subscriber that takes longer than this is closed, not waited for.
    c.socket.SendAll(frame->data(), frame->size(), timeout);
    guard.lock();
  }
}

uint64_t NotificationHub::Claim(const NotificationToken& token, const void* owner,
                                std::set<std::string> readableTables) {
  std::lock_guard guard(lock_);
  for (auto& c : connections_) {
    if (c->done || c->stopping || !c->greeted || c->id != 0 || !SameToken(c->token, token))
      continue;
    c->id = nextId_++;
    c->owner = owner;
    c->readable = std::move(readableTables);
    c->wake.notify_all();
    return c->id;
  }
  return 0;
}

void NotificationHub::Drop(uint64_t id) {
  if (id == 0) return;
  std::lock_guard guard(lock_);
  for (auto& c : connections_) {
    if (c->id != id) continue;
    c->stopping = true;
    c->socket.Shutdown();
    c->wake.notify_all();
  }
}

void NotificationHub::Publish(database::TKODataEventList& events,
                              const core::TStringList& touchedTables, const void* publisher) {
  if (events.count() == 0) return;
  // The commit has happened: a failure here must not make it look failed.
  try {
    Queue(events, touchedTables, publisher);
  } catch (const std::exception& e) {
    core::Log(std::string("Data events not pushed: ") + e.what());
  }
}

void NotificationHub::Queue(database::TKODataEventList& events,
                            const core::TStringList& touchedTables, const void* publisher) {
  Frame frame;
  std::lock_guard guard(lock_);
  for (auto& c : connections_) {
    if (c->done || c->stopping || c->id == 0 || c->owner == publisher) continue;
    bool visible = true;
    for (int32_t i = 0; i < touchedTables.Count() && visible; ++i)
      visible = c->readable.count(touchedTables[i]) > 0;
    if (!visible) continue;
    if (!frame) frame = std::make_shared<const std::vector<uint8_t>>(EncodeDataEventFrame(events));
    if (c->queue.size() >= static_cast<size_t>(limits_.queueLength)) {
      c->queue.pop_front();
      ++dropped_;
      core::Log("Notification queue of " + c->address +
                " is full: the oldest data events were dropped");
    }
    c->queue.push_back(frame);
    c->wake.notify_all();
  }
}

}  // namespace kov::appserver
