#pragma once

// The server's side of one logon's Negotiate exchange: the accepting
// context on the server's key table, bounded in steps and time, and the
// check that the authenticated Kerberos name is the user the logon named.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "appserver/dispatch/server_environment.h"
#include "platform/gss/gss_context.h"

namespace kov::appserver {

// Not thread-safe: belongs to the one connection servant that holds it.
class TNegotiateExchange {
 public:
  // The longest exchange: a Kerberos logon through SPNEGO takes one step.
  static constexpr int kMaxSteps = 4;

  // Raises EAuthenticationException when the server's credential cannot be
  // had (no key table, no key for its principal).
  explicit TNegotiateExchange(const NegotiateLogonSettings& settings);

  // One client token. Raises EAuthenticationException when the token is
  // refused or the exchange ran out of time, and Exception "Authentication
  // took too many steps" past kMaxSteps; the exchange cannot go on after.
  platform::gss::StepResult Step(const platform::gss::Token& token);
  bool Complete() const { return context_->Complete(); }

  // Whether the authenticated client is the user of that logon name: the
  // name equals the client's Kerberos name ("user@REALM") or the local
  // name the realm's rules map it to, exactly. False until complete.
  bool IsUser(const std::string& userName) const;
  // The client's Kerberos name, once complete.
  std::string WhoIsIt() const { return context_->PeerName(); }
  std::string WhoIsItSimple() const { return context_->PeerLocalName(); }
  // The security context, for protecting messages once complete.
  platform::gss::GssContext& Context() { return *context_; }

 private:
  // Refuses a complete context whose ticket is for none of these names.
  void CheckService() const;

  std::unique_ptr<platform::gss::GssContext> context_;
  // Set when the acceptor takes any key of its table (a link's exchange).
  std::vector<std::string> acceptedServices_;
  std::chrono::steady_clock::time_point deadline_;
  int steps_ = 0;
};

}  // namespace kov::appserver
