#pragma once

// The HTTP tunnel: each protocol message travels as the body of one HTTP
// POST behind a 48-byte tunnel header naming the client's tunnel session,
// and the reply comes back the same way (protocol/tunnel_header.h). A
// session is opened by a connect request and closed by a disconnect
// request. The base class builds and reads the tunnel requests; a subclass
// does the HTTP exchange. No notification socket reaches a client through
// the tunnel.

#include <string>

#include "appclient/communicator.h"
#include "protocol/tunnel_header.h"

namespace kov::appclient {

// Requires: as TCommunicator.
class TBaseNewHTTPTunnelCommunicator : public TCommunicator {
 public:
  TBaseNewHTTPTunnelCommunicator() = default;

  // Splits the URL (trimmed in place) into what the exchange needs.
  virtual void DoInitialization(std::string& url) = 0;
  // One HTTP POST of the whole request; the response body is appended to
  // `response`. Raises when the exchange fails or the status is not 200.
  virtual void PostData(const std::string& request, std::string& response) = 0;

  // A failure is logged, and the session then stays marked open: this runs
  // when a connection is torn down, where nothing could catch it.
  void DoDisconnect() override;
  void RunCommunicationChecks() override {}
  void DoCancel() override {}
  void InternalSendReceiveData(protocol::TCommandStream& send,
                               protocol::TCommandStream& receive) override;
  bool InternalConnect(const std::string& connectString) override;
  std::string Address() override { return fUrl; }
  // "KovaniServer/" + the URL's host ("." as "_", an IPv6 address without
  // its brackets) + ":" + its port: a name a key table can hold, as the
  // socket communicators make theirs.
  std::string GetSPNName() override;

  bool Connected() const { return fConnected; }
  const protocol::TunnelHandle& ClientHandle() const { return fClient; }

 protected:
  // Tears the session down for a subclass's destructor: the base's own
  // destructor runs after the subclass's exchange is gone.
  void DisconnectQuietly();

 private:
  // A header alone, or followed by a message, for this session.
  std::string Request(protocol::TCPCmndType type, const protocol::TCommandStream* message) const;
  // Posts the request and answers the response's header, raising the
  // server's error text when it reports one.
  protocol::TClientPassedCmndMessage Exchange(const std::string& request, std::string& response);

  std::string fUrl;
  protocol::TunnelHandle fClient{};
  uint32_t fClientAuthenticationID = 0;
  bool fConnected = false;
};

}  // namespace kov::appclient
