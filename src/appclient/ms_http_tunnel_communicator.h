#pragma once

// The HTTP tunnel's exchange over libcurl, registered as "HTTP". HTTPS
// checks the server's certificate chain ([Connect] SSLCAFile, else the
// system's trusted certificates) and its name against the URL's host,
// unless [Connect] SSLInsecure turns both checks off (warned about at every
// connect). The connect and the whole of each request are bounded by
// [Connect] ConnectTimeout and TunnelRequestTimeout; the environment's proxy
// settings apply.

#include <memory>
#include <string>

#include "appclient/http_tunnel_communicator.h"
#include "appclient/tunnel_url.h"

namespace kov::appclient {

// Requires: as TCommunicator.
class TMSHTTPTunnelCommunicator : public TBaseNewHTTPTunnelCommunicator {
 public:
  TMSHTTPTunnelCommunicator();
  ~TMSHTTPTunnelCommunicator() override;

  std::string CommunictorCode() const override { return "HTTP"; }
  void DoInitialization(std::string& url) override;
  void PostData(const std::string& request, std::string& response) override;

  bool Secure() const { return fUrl.secure; }
  // An HTTPS URL: libcurl is held to TLS and never follows a redirect.
  bool LinkIsSecure() const override { return fUrl.secure || TCommunicator::LinkIsSecure(); }
  const std::string& Server() const { return fUrl.host; }
  const std::string& Path() const { return fUrl.path; }
  int32_t Port() const { return fUrl.port; }

 private:
  struct Client;  // the HTTP client's handle, kept so its connection is reused
  TunnelUrl fUrl;
  std::unique_ptr<Client> client_;
};

}  // namespace kov::appclient
