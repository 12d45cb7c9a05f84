/*
 * Runs the accepting side of one logon's token exchange and then decides whom it proved. The
 * constructor fixes the deadline and the list of accepted services, Step feeds tokens to the
 * context until it completes, and only then can IsUser match a name.
 */
#include "appserver/security/negotiate_exchange.h"

#include "platform/gss/negotiation_status.h"

namespace kov::appserver {

TNegotiateExchange::TNegotiateExchange(const NegotiateLogonSettings& settings)
    : context_(platform::gss::GssContext::Acceptor(settings.package, settings.principal,
                                                   settings.keytab)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeoutMs)) {
  // A logon's acceptor holds one principal's key; a link's takes any key of
  // the table, and the setting narrows which of them a ticket may be for.
  if (settings.principal.empty()) acceptedServices_ = settings.linkServicePrincipals;
}

platform::gss::StepResult TNegotiateExchange::Step(const platform::gss::Token& token) {
  // Counted before anything else, so refused or late calls use up the allowance too: with
  // kMaxSteps at 4 the fifth call throws.
  if (++steps_ > kMaxSteps) throw Exception("Authentication took too many steps");
  if (std::chrono::steady_clock::now() > deadline_)
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecELogonDenied, "the exchange was not finished in time"));
  platform::gss::StepResult result = context_->Step(token);
  // Checked in the call that completes the context, so the caller gets no final result for a
  // service outside the list.
  if (result.complete) CheckService();
  return result;
}

void TNegotiateExchange::CheckService() const {
  if (acceptedServices_.empty()) return;
  const std::string own = context_->OwnName();
  // "ldap/host@REALM" becomes "ldap/host", so a setting may omit the realm; without an '@' rfind
  // gives npos and the whole name stays.
  const std::string withoutRealm = own.substr(0, own.rfind('@'));
  for (const std::string& name : acceptedServices_)
    if (name == own || name == withoutRealm) return;
  throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
      platform::gss::kSecEWrongPrincipal,
      "the ticket was for " + own + ", not a service this server accepts"));
}

bool TNegotiateExchange::IsUser(const std::string& userName) const {
  if (!context_->Complete() || userName.empty()) return false;
  return userName == context_->PeerName() || userName == context_->PeerLocalName();
}

}  // namespace kov::appserver
