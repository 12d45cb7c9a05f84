#include "appserver/security/negotiate_exchange.h"

#include "platform/gss/negotiation_status.h"

namespace kov::appserver {

TNegotiateExchange::TNegotiateExchange(const NegotiateLogonSettings& settings)
    : context_(platform::gss::GssContext::Acceptor(settings.package, settings.principal,
                                                   settings.keytab)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeoutMs)) {}

platform::gss::StepResult TNegotiateExchange::Step(const platform::gss::Token& token) {
  if (++steps_ > kMaxSteps) throw Exception("Authentication took too many steps");
  if (std::chrono::steady_clock::now() > deadline_)
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecELogonDenied, "the exchange was not finished in time"));
  return context_->Step(token);
}

bool TNegotiateExchange::IsUser(const std::string& userName) const {
  if (!context_->Complete() || userName.empty()) return false;
  return userName == context_->PeerName() || userName == context_->PeerLocalName();
}

}  // namespace kov::appserver
