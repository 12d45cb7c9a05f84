#pragma once

// The notification socket: a second connection to the application server
// on which it pushes the data events that other clients commit. The remote
// object "TNotificationSocket" tells the port (command 0); the client
// connects there, greets the server (plain, or TLS when its own link is
// TLS), receives an 8-byte token and hands it back over its own logged-on
// connection (command 1), which ties the new connection to this client.
// Whether it works never affects the session: a connection that closes is
// logged and made again after a growing wait, a bounded number of times,
// and pushed events that cannot be read are logged and passed over.
// Byte layout: docs/formats.md, "The notification socket".

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "appclient/remote_object.h"
#include "platform/socket.h"
#include "protocol/command_stream.h"

namespace kov::database {
class TKODataEventList;
}

namespace kov::appclient {

// Called with the events of one commit, on the notification socket's own
// thread: it must be thread-safe and must not use the session.
using DataEventHandler = std::function<void(const database::TKODataEventList& events)>;

// A handler that may be set or replaced while a socket's thread calls it.
// Requires: thread-safe.
class DataEventHook {
 public:
  void Set(DataEventHandler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
  }
  void Call(const database::TKODataEventList& events) const {
    DataEventHandler handler;
    {
      std::lock_guard guard(lock_);
      handler = handler_;
    }
    if (handler) handler(events);
  }

 private:
  mutable std::mutex lock_;
  DataEventHandler handler_;
};

// How a lost notification connection is made again: the first wait, the
// most any wait grows to (each doubles), and the attempts in a row before
// the socket gives up.
// Not thread-safe: one thread at a time. A value.
struct NotificationRetry {
  int32_t firstWaitMs = 500;
  int32_t maxWaitMs = 30000;
  int32_t attempts = 20;
};

using NotificationToken = std::array<uint8_t, 8>;

// Requires: made and destroyed by the thread that uses the communicator;
// its own thread reads the connection and, to make it again, sends its
// commands only while the communicator is idle (as the keep-alive does).
class TNotificationSocket : public TBaseCSObject {
 public:
  // Creates the remote object and connects; raises when it cannot (the
  // caller may go on without notifications). With a communicator that has
  // no sockets, only the port is asked for.
  TNotificationSocket(std::shared_ptr<TCommunicator> communicator, DataEventHandler handler,
                      NotificationRetry retry = {});
  ~TNotificationSocket() override;

  // Command 0: the port the server waits on, and the address of the
  // communicator's server.
  void GetSocketDetails(int32_t& port, std::string& address);
  // Command 1: ties the connection that received the token to this client.
  void RegisterNotificationSocketOnServer(const NotificationToken& value);

  // Whether a notification connection is up and tied to this client.
  bool Connected() const { return connected_; }
  // Connections made since the first (each after a loss).
  int32_t Reconnections() const { return reconnections_; }
  // Whether it gave up making the connection again.
  bool GaveUp() const { return gaveUp_; }

 private:
  // Connects to the port and reads the token; the socket is kept on
  // success.
  NotificationToken ConnectNotification(const std::string& address, int32_t port);
  // Sends a command from the socket's own thread once the communicator is
  // idle; false when stopping first.
  bool CallWhenIdle(protocol::TCommandStream& send, protocol::TCommandStream& reply);
  bool Reconnect();
  void Run();
  void ReadUntilClosed();
  void Deliver(protocol::TCommandStream& frame);
  // Waits the time unless stopped first; false when stopped.
  bool Pause(int32_t ms);
  void CloseSocket();

  DataEventHandler handler_;
  NotificationRetry retry_;
  bool tls_ = false;
  std::mutex socketLock_;  // the socket's replacement against Shutdown
  platform::Socket socket_;
  protocol::TCommandStream send_;
  protocol::TCommandStream reply_;
  std::mutex stopLock_;
  std::condition_variable stopWake_;
  bool stopping_ = false;
  std::atomic<bool> connected_{false};
  std::atomic<bool> gaveUp_{false};
  std::atomic<int32_t> reconnections_{0};
  std::thread reader_;
};

}  // namespace kov::appclient
