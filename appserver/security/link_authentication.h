#pragma once

// The server's side of a link's own authentication: the exchange of kind-12
// messages by which a client proves its Kerberos identity for the whole
// connection, and the sealing of messages (kind 14) with the context it set
// up. Any key of the server's key table is accepted, since clients name the
// server by its address and port.

#include <memory>
#include <string>

#include "appserver/dispatch/server_environment.h"
#include "appserver/security/negotiate_exchange.h"
#include "protocol/command_stream.h"

namespace kov::appserver {

// Not thread-safe: belongs to one client's context.
class TLinkAuthentication {
 public:
  explicit TLinkAuthentication(const NegotiateLogonSettings& settings) : settings_(settings) {}

  // Answers one kind-12 message in `reply` (kind 12, the same command id):
  // step 0 starts a new exchange, later steps go on with it, and once it is
  // complete the client's last (empty) token is echoed. Raises
  // EAuthenticationException when a step is refused, a step comes without
  // its exchange, or the client's context cannot refuse replayed or
  // reordered sealed messages; Exception "Authentication took too many
  // steps" past four messages. A failure leaves the link unauthenticated.
  void Step(protocol::TCommandStream& request, protocol::TCommandStream& reply);
  bool Authenticated() const { return authenticated_; }
  // The complete context; raises when the link is not authenticated.
  platform::gss::GssContext& Context();
  // Forgets the authentication: a sealed message that failed ends it.
  void Drop();
  // The client's Kerberos name, once authenticated.
  std::string WhoIsIt() const { return exchange_ ? exchange_->WhoIsIt() : std::string(); }

 private:
  NegotiateLogonSettings settings_;
  std::unique_ptr<TNegotiateExchange> exchange_;
  int messages_ = 0;
  bool authenticated_ = false;
};

}  // namespace kov::appserver
