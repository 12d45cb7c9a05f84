#include "appclient/auth/authenticator.h"

#include "appclient/auth/authentication_settings.h"
#include "protocol/auth_token.h"

namespace kov::appclient {

TSSPINTLMAuthenticator::TSSPINTLMAuthenticator(TAuthenticationMode mode, const std::string& target)
    : TBaseAuthenticator(mode, target) {
  if (mode != TAuthenticationMode::AMClient)
    throw EAuthenticationException("Only the client role of the authenticator is offered");
  const TAuthenticationSettings settings = AuthenticationSettings();
  fPackage = settings.ClientPackage;
  if (fTarget.empty()) fTarget = settings.Target;
  context_ = platform::gss::GssContext::Initiator(fPackage, fTarget, settings.RequestFlags);
}

void TSSPINTLMAuthenticator::Negotiate(platform::TStream& input, platform::TStream& output) {
  if (fAuthenticationComplete) {
    if (input.Remaining() > 0) output.CopyFrom(input, input.Remaining());
    return;
  }
  const platform::gss::Token peer =
      fFirst ? platform::gss::Token() : protocol::ReadAuthToken(input);
  fFirst = false;
  // A step that raises leaves the exchange failed: not complete, not happy.
  const platform::gss::StepResult step = context_->Step(peer);
  protocol::WriteAuthToken(step.output, output);
  fAuthenticationComplete = step.complete;
  fHappy = step.complete;
}

std::unique_ptr<TBaseAuthenticator> TSSPINTLMAuthenticatorCreate(TAuthenticationMode mode,
                                                                 const std::string& target) {
  return std::make_unique<TSSPINTLMAuthenticator>(mode, target);
}

}  // namespace kov::appclient
