#pragma once

// The server's side of a link's own authentication: the exchange of kind-12
// messages by which a client proves its Kerberos identity for the whole
// connection, and the sealing of messages (kind 14) with the context it set
// up. Any key of the server's key table for a "KovaniServer/" name is
// accepted, since clients name the server by its address and port.

#include <memory>
#include <string>
#include <utility>

#include "appserver/dispatch/server_environment.h"
#include "appserver/security/negotiate_exchange.h"
#include "protocol/command_stream.h"

namespace kov::appserver {

// Not thread-safe: belongs to one client's context.
class TLinkAuthentication {
 public:
  explicit TLinkAuthentication(const NegotiateLogonSettings& settings) : settings_(settings) {}
  // A link that must prove `owner` (a client coming back over another
  // connection): an exchange that proves anyone else is refused.
  TLinkAuthentication(const NegotiateLogonSettings& settings, std::string owner)
      : settings_(settings), owner_(std::move(owner)) {}
  // The exchange must also prove the client that logged on as `logon`
  // (a client whose link had not proved itself before the connection was
  // lost, and that logged on meanwhile).
  void RequireUser(std::string logon) { user_ = std::move(logon); }

  // Answers one kind-12 message in `reply` (kind 12, the same command id):
  // step 0 starts a new exchange, each later step must carry the next
  // number, and once it is complete the client's last (empty) token is
  // echoed. Raises EAuthenticationException when a step is refused, comes
  // without its exchange or out of turn (an out-of-turn step leaves the
  // exchange and the link as they were: anyone on the wire can send one),
  // the ticket was for another
  // service than "KovaniServer/...", a later exchange proves another client
  // than the link's first one, or the client's context cannot refuse
  // replayed or reordered sealed messages; Exception "Authentication took
  // too many steps" past four messages. A failure leaves the link
  // unauthenticated, except that a new exchange begun on an authenticated
  // link runs beside its proof, replaces it only once it proved the same
  // client, and is dropped alone when it fails.
  void Step(protocol::TCommandStream& request, protocol::TCommandStream& reply);
  bool Authenticated() const { return authenticated_; }
  // The complete context; raises when the link is not authenticated.
  platform::gss::GssContext& Context();
  // Forgets the authentication: a sealed message that failed ends it, and
  // a session that comes back over another socket must prove itself anew.
  // Whether the link seals, and whose it is, stay.
  void Drop();
  // A sealed message unwrapped: from now on the link takes sealed messages
  // only (a plain one can only be someone else's on the wire).
  void NoteSealed() { sealing_ = true; }
  bool Sealing() const { return sealing_; }
  // The client the link's first complete exchange proved; empty before.
  const std::string& Owner() const { return owner_; }
  // The client's Kerberos name, once authenticated.
  std::string WhoIsIt() const { return exchange_ ? exchange_->WhoIsIt() : std::string(); }

 private:
  // Raises unless the complete exchange may stand for the link.
  void CheckProof(TNegotiateExchange& exchange);

  NegotiateLogonSettings settings_;
  std::unique_ptr<TNegotiateExchange> exchange_;
  int messages_ = 0;
  // A new exchange on an authenticated link, until it completes.
  std::unique_ptr<TNegotiateExchange> pending_;
  int pendingMessages_ = 0;
  bool authenticated_ = false;
  bool sealing_ = false;
  // The client the first exchange proved; every later one must prove it.
  std::string owner_;
  // The logged-on user every exchange must prove, when set.
  std::string user_;
};

}  // namespace kov::appserver
