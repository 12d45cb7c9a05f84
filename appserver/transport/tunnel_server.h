#pragma once

// The HTTP tunnel's listener: tunnel requests are HTTP POSTs to one path
// ([Server] TunnelPath) on their own port ([Server] TunnelPort), over HTTPS
// when the server has a certificate ([Server] TLSCertificateFile). Bodies
// are bounded by the request size cap and the tunnel header; a request's
// header must arrive within the header time-out and its body within the
// message time-out. Connections are bounded by MaxConnections in all and
// MaxConnectionsPerAddress from one peer address, and so are the requests
// one peer address has running at once, addresses counted as
// platform::AddressGroup counts them (an IPv6 /64 is one peer). Any other
// method gets 405 and any other path 404.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "appserver/dispatch/dispatcher.h"
#include "appserver/main/server_settings.h"
#include "appserver/transport/tunnel_endpoint.h"
#include "platform/http/http_server.h"
#include "platform/mutex.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appserver {

// Not thread-safe: one thread at a time. A value.
struct TunnelSettings {
  // [Server] TunnelPort: below 0 no tunnel listener; 0 any free port.
  int32_t port = -1;
  // [Server] TunnelPath: the path tunnel requests are posted to.
  std::string path = "/comm3";

  static TunnelSettings FromIni(core::TCustomIniFile& ini);
};

// Requires: Start and Stop from one owning thread; requests are served on
// the listener's worker threads.
class TunnelServer {
 public:
  TunnelServer(ServerSettings settings, TunnelSettings tunnel,
               std::shared_ptr<const TDispatcher> dispatcher);
  ~TunnelServer();
  TunnelServer(const TunnelServer&) = delete;
  TunnelServer& operator=(const TunnelServer&) = delete;

  // Binds and starts serving; raises when the address cannot be bound, the
  // certificate cannot be loaded, or TLS is required without one.
  void Start();
  void Stop();
  uint16_t Port() const;
  bool Secure() const;
  TunnelEndpoint& Endpoint() { return endpoint_; }

 private:
  void Serve(const platform::HttpRequestData& request, platform::HttpResponseData& response);
  // Counts a request of the address group as running; false when the
  // group has its limit running already.
  bool Enter(const std::string& group);
  void Leave(const std::string& group);

  ServerSettings settings_;
  TunnelSettings tunnel_;
  TunnelEndpoint endpoint_;
  std::unique_ptr<platform::HttpServer> http_;
  platform::Mutex runningLock_;
  // Requests running, by address group.
  std::map<std::string, int32_t> running_ GUARDED_BY(runningLock_);
};

}  // namespace kov::appserver
