#include "appserver/security/link_authentication.h"

#include <string_view>

#include "platform/gss/negotiation_status.h"
#include "protocol/auth_token.h"

namespace kov::appserver {

namespace {

// What a sealed link needs of the client's context: secrecy, integrity and
// the detection of replayed and reordered messages.
constexpr uint32_t kSealedLinkNeeds =
    platform::gss::kIscReqConfidentiality | platform::gss::kIscReqIntegrity |
    platform::gss::kIscReqReplayDetect | platform::gss::kIscReqSequenceDetect;

// The service every client names this server by ("KovaniServer/" and its
// address and port); a ticket for any other key of the table is not for a
// link to this server.
constexpr std::string_view kServiceNamePrefix = "KovaniServer/";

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
  } else if (step != messages_) {
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEInvalidToken, "authentication step " + std::to_string(step) +
                                              " came where step " + std::to_string(messages_) +
                                              " was due"));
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
    if (result.complete) CheckProof();
    protocol::WriteAuthToken(result.output, reply);
    authenticated_ = result.complete;
  } catch (...) {
    Drop();
    throw;
  }
}

void TLinkAuthentication::CheckProof() {
  platform::gss::GssContext& context = exchange_->Context();
  if ((context.Attributes() & kSealedLinkNeeds) != kSealedLinkNeeds)
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEUnsupportedFunction,
        "the client's security context cannot seal messages safely"));
  if (!context.OwnName().starts_with(kServiceNamePrefix))
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEWrongPrincipal,
        "the ticket was for " + context.OwnName() + ", not for this server"));
  const std::string who = exchange_->WhoIsIt();
  if (owner_.empty()) {
    owner_ = who;
  } else if (who != owner_) {
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecELogonDenied, "the link belongs to another client"));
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
