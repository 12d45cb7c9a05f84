#pragma once

// The listener of the notification sockets: accepts the second connections
// of logged-on clients on a port of its own, on the server's listen address,
// and hands them to the hub (notification_hub.h), which tells clients the
// port and serves the connections. It takes the server's connection limits,
// TLS certificate and time-outs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "appserver/main/server_settings.h"
#include "platform/socket.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

class NotificationHub;

// Not thread-safe: one thread at a time. A value.
struct NotificationSettings {
  // The port ([Server] NotificationPort): 0 lets the system choose (clients
  // are told it), -1 opens no notification socket.
  int32_t port = 0;
  // Frames waiting for one client before the oldest is dropped ([Server]
  // NotificationQueueLength).
  int32_t queueLength = 256;

  static NotificationSettings FromIni(core::TCustomIniFile& ini);
};

// Requires: Start and Stop from one owning thread.
class NotificationListener {
 public:
  NotificationListener(ServerSettings server, NotificationSettings settings,
                       std::shared_ptr<NotificationHub> hub);
  ~NotificationListener();
  NotificationListener(const NotificationListener&) = delete;
  NotificationListener& operator=(const NotificationListener&) = delete;

  // Binds and starts accepting; does nothing when the port is -1 or there
  // is no hub. Raises when the address cannot be bound.
  void Start();
  // Stops accepting and closes every notification connection.
  void Stop();
  // The port listened on; 0 when not listening.
  uint16_t Port() const { return port_; }

 private:
  void AcceptLoop();

  ServerSettings server_;
  NotificationSettings settings_;
  std::shared_ptr<NotificationHub> hub_;
  std::unique_ptr<platform::Listener> listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
};

}  // namespace kov::appserver
