/*
 * Serves the HTTP side of the tunnel and leaves the tunnel protocol itself to the endpoint. Start
 * turns the settings into listener options, and from then on worker threads bring each request to
 * Serve, which checks path, method and the peer's running count before handing the body to the
 * endpoint. Enter and Leave keep that count in a map shared by the workers under one lock, and
 * every successful Enter is paired with one Leave.
 */
#include "appserver/transport/tunnel_server.h"

#include <algorithm>
#include <utility>

#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "platform/address_group.h"
#include "platform/tls.h"

namespace kov::appserver {

namespace {

void PlainAnswer(platform::HttpResponseData& response, int status, std::string text) {
  response.status = status;
  response.SetHeader("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(text) + "\n";
}

}  // namespace

// The struct's defaults are the fallbacks for missing entries. A path gains its leading slash here
// because Serve compares it whole with the request's: "comm3" becomes "/comm3", and an empty path
// "/".
TunnelSettings TunnelSettings::FromIni(core::TCustomIniFile& ini) {
  TunnelSettings s;
  s.port = ini.ReadInteger("Server", "TunnelPort", s.port);
  s.path = ini.ReadString("Server", "TunnelPath", s.path);
  if (s.path.empty() || s.path[0] != '/') s.path.insert(0, "/");
  return s;
}

// The endpoint is built from the member settings_, as the parameter has been moved from by then;
// this relies on settings_ being declared before endpoint_.
TunnelServer::TunnelServer(ServerSettings settings, TunnelSettings tunnel,
                           std::shared_ptr<const TDispatcher> dispatcher)
    : settings_(std::move(settings)),
      tunnel_(std::move(tunnel)),
      endpoint_(settings_, std::move(dispatcher)) {}

// Stopping here matters: running_ and its lock are declared after http_, so they would be
// destroyed first while workers could still use them.
TunnelServer::~TunnelServer() { Stop(); }

void TunnelServer::Start() {
  if (tunnel_.port < 0 || tunnel_.port > 65535)
    throw Exception("Tunnel port " + std::to_string(tunnel_.port) + " is out of range");
  platform::HttpServerOptions options;
  options.bindAddresses = {settings_.listenAddress};
  options.port = static_cast<uint16_t>(tunnel_.port);
  if (!settings_.tlsCertificateFile.empty() || !settings_.tlsKeyFile.empty()) {
    options.tls = true;
    options.certificateFile = settings_.tlsCertificateFile;
    // With no key file named, the key is looked for in the certificate file.
    options.keyFile =
        settings_.tlsKeyFile.empty() ? settings_.tlsCertificateFile : settings_.tlsKeyFile;
  } else if (settings_.tlsRequired) {
    throw platform::ESslException("TLS is required but no certificate is set ([Server] "
                                  "TLSCertificateFile)");
  }
  // The smaller cap wins, and the header is added on top: caps of 1000 and 800 give a body limit
  // of 800 plus TunnelHeaderSize.
  const int64_t largestMessage =
      std::min(settings_.limits.maxRequestSize, settings_.wire.maxMessageSize);
  options.bodyLimit = static_cast<uint64_t>(largestMessage) + protocol::TunnelHeaderSize;
  options.readTimeoutMs = settings_.headerTimeout;
  options.bodyTimeoutMs = settings_.messageTimeout;
  options.maxConnections = settings_.maxConnections;
  options.maxConnectionsPerAddress = settings_.maxConnectionsPerAddress;
  // A request holds its worker while its message runs, as a connection
  // holds its thread.
  options.workerThreads = std::clamp(settings_.maxConnections, 1, 32);
  http_ = std::make_unique<platform::HttpServer>(
      options,
      [this](const platform::HttpRequestData& request, platform::HttpResponseData& response) {
        Serve(request, response);
      },
      [](platform::HttpEventKind, const std::string& text) { core::Log("Tunnel: " + text); });
  http_->Start();
}

void TunnelServer::Stop() {
  if (http_) http_->Stop();
  http_.reset();
}

// Gives 0 until Start has made the listener and again after Stop; with a configured port of 0 this
// is how to learn the one bound.
uint16_t TunnelServer::Port() const { return http_ ? http_->Ports().front() : 0; }

bool TunnelServer::Secure() const {
  return !settings_.tlsCertificateFile.empty() || !settings_.tlsKeyFile.empty();
}

bool TunnelServer::Enter(const std::string& group) {
  platform::MutexLock guard(runningLock_);
  int32_t& count = running_[group];
  if (count >= settings_.maxConnectionsPerAddress) return false;
  ++count;
  return true;
}

// Erasing a group at zero keeps the map to peers with requests running, so it doesn't grow with
// every address seen.
void TunnelServer::Leave(const std::string& group) {
  platform::MutexLock guard(runningLock_);
  const auto it = running_.find(group);
  if (it != running_.end() && --it->second <= 0) running_.erase(it);
}

void TunnelServer::Serve(const platform::HttpRequestData& request,
                         platform::HttpResponseData& response) {
  if (request.path != tunnel_.path) {
    PlainAnswer(response, 404, "No HTTP tunnel at this path");
    return;
  }
  if (request.method != "POST") {
    PlainAnswer(response, 405, "The HTTP tunnel takes POST requests only");
    response.SetHeader("Allow", "POST");
    return;
  }
  // One host's addresses count as one peer, as for TCP connections.
  const std::string group = platform::AddressGroup(request.remoteAddress);
  if (!Enter(group)) {
    ++endpoint_.Counters().refusedConnections;
    PlainAnswer(response, 503,
                "The server is serving its limit of " +
                    std::to_string(settings_.maxConnectionsPerAddress) + " requests from " +
                    group + "; try again later");
    return;
  }
  // Made only after Enter succeeded, so a refused request gives back no place it never took; the
  // destructor frees the place on every return and if Handle throws.
  struct Left {
    TunnelServer& server;
    const std::string& group;
    ~Left() { server.Leave(group); }
  } left{*this, group};
  // The endpoint gets the peer's full address, not the group used for counting.
  TunnelEndpoint::Answer answer = endpoint_.Handle(request.body, request.remoteAddress, request.secure);
  if (answer.status != 200) {
    PlainAnswer(response, answer.status, answer.body);
    return;
  }
  response.status = 200;
  response.SetHeader("Content-Type", "application/octet-stream");
  response.SetHeader("Cache-Control", "no-store");
  response.body = std::move(answer.body);
}

}  // namespace kov::appserver
