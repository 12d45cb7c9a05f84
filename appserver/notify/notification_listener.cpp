/*
 * Runs one thread that accepts notification sockets on a port of their own and passes each to the
 * hub. FromIni supplies the port and queue length. Start binds the port, opens the hub with its
 * limits and TLS context and then launches the thread; Stop ends the thread before it closes the
 * hub. A non-null listener_ marks a listener that was started.
 */
#include "appserver/notify/notification_listener.h"

#include <algorithm>
#include <utility>

#include "appserver/notify/notification_hub.h"
#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "platform/tls.h"

namespace kov::appserver {

NotificationSettings NotificationSettings::FromIni(core::TCustomIniFile& ini) {
  NotificationSettings s;
  // A setting of -7 becomes -1, which Start takes as off; too high a port is left for Start to
  // refuse.
  s.port = std::max(-1, ini.ReadInteger("Server", "NotificationPort", s.port));
  s.queueLength = std::max(1, ini.ReadInteger("Server", "NotificationQueueLength", s.queueLength));
  return s;
}

NotificationListener::NotificationListener(ServerSettings server, NotificationSettings settings,
                                           std::shared_ptr<NotificationHub> hub)
    : server_(std::move(server)), settings_(settings), hub_(std::move(hub)) {}

NotificationListener::~NotificationListener() { Stop(); }

void NotificationListener::Start() {
  if (!hub_ || settings_.port < 0) return;
  // Checked before the cast below, which would wrap 65536 to 0 and let the system choose a port.
  if (settings_.port > 65535)
    throw platform::ESocketError("Port " + std::to_string(settings_.port) + " is out of range");
  std::shared_ptr<const platform::TlsContext> tls;
  if (!server_.tlsCertificateFile.empty()) {
    platform::TlsServerOptions options;
    options.certificateFile = server_.tlsCertificateFile;
    options.keyFile = server_.tlsKeyFile.empty() ? server_.tlsCertificateFile : server_.tlsKeyFile;
    tls = platform::TlsContext::Server(options);
  }
  listener_ = std::make_unique<platform::Listener>(server_.listenAddress,
                                                   static_cast<uint16_t>(settings_.port));
  port_ = listener_->Port();
  NotificationLimits limits;
  limits.maxConnections = server_.maxConnections;
  limits.maxConnectionsPerAddress = server_.maxConnectionsPerAddress;
  limits.sendTimeout = server_.headerTimeout;
  limits.claimTimeout = server_.logonTimeout;
  limits.queueLength = settings_.queueLength;
  limits.tlsRequired = server_.tlsRequired;
  hub_->Open(port_, limits, std::move(tls));
  // Cleared so that a Start after a Stop does not end the new loop at once.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void NotificationListener::Stop() {
  if (!listener_) return;
  stopping_ = true;
  listener_->Shutdown();
  // Joined first, because AcceptLoop uses listener_ and hub_ without a lock.
  if (acceptThread_.joinable()) acceptThread_.join();
  hub_->Close();
  listener_.reset();
  port_ = 0;
}

void NotificationListener::AcceptLoop() {
  while (!stopping_) {
    platform::Socket socket = listener_->Accept(1000);
    if (!socket.IsOpen()) continue;
    const std::string address = socket.PeerAddress();
    const std::string refusal = hub_->Admit(std::move(socket), address);
    if (!refusal.empty()) core::Log("Notification connection refused: " + refusal);
  }
}

}  // namespace kov::appserver
