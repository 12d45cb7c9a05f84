#include "appserver/security/link_authentication.h"

#include "platform/gss/negotiation_status.h"
#include "protocol/auth_token.h"

namespace kov::appserver {

namespace {

// What a sealed link needs of the client's context: secrecy, integrity and
// the detection of replayed and reordered messages.
constexpr uint32_t kSealedLinkNeeds =
    platform::gss::kIscReqConfidentiality | platform::gss::kIscReqIntegrity |
    platform::gss::kIscReqReplayDetect | platform::gss::kIscReqSequenceDetect;

}  // namespace

void TLinkAuthentication::Step(protocol::TCommandStream& request, protocol::TCommandStream& reply) {
  const int32_t step = request.CommandID();
  if (step == 0) {
    Drop();
    NegotiateLogonSettings any = settings_;
    any.principal.clear();
    exchange_ = std::make_unique<TNegotiateExchange>(any);
  } else if (!exchange_) {
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEInvalidHandle, "an authentication step came without its first"));
  }
  if (++messages_ > TNegotiateExchange::kMaxSteps) {
    Drop();
    throw Exception("Authentication took too many steps");
  }
  reply.SetCommandType(protocol::ctAuthenticate);
  reply.SetCommandID(step);
  request.MoveToParameterStreamStart();
  const platform::gss::Token token = protocol::ReadAuthToken(request);
  if (exchange_->Complete()) {
    // The client's last step after ours: its token is handed back.
    protocol::WriteAuthToken(token, reply);
    return;
  }
  try {
    const platform::gss::StepResult result = exchange_->Step(token);
    if (result.complete &&
        (exchange_->Context().Attributes() & kSealedLinkNeeds) != kSealedLinkNeeds)
      throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
          platform::gss::kSecEUnsupportedFunction,
          "the client's security context cannot seal messages safely"));
    protocol::WriteAuthToken(result.output, reply);
    authenticated_ = result.complete;
  } catch (...) {
    Drop();
    throw;
  }
}

platform::gss::GssContext& TLinkAuthentication::Context() {
  if (!authenticated_)
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEInvalidHandle, "the link is not authenticated"));
  return exchange_->Context();
}

void TLinkAuthentication::Drop() {
  exchange_.reset();
  messages_ = 0;
  authenticated_ = false;
}

}  // namespace kov::appserver
