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
    NegotiateLogonSettings any = settings_;
    any.principal.clear();
    // An authenticated link keeps its proof while a new exchange runs
    // beside it: anyone who knows the link can begin one, and only one that
    // proves the same client takes its place.
    if (authenticated_) {
      pending_ = std::make_unique<TNegotiateExchange>(any);
      pendingMessages_ = 0;
    } else {
      Drop();
      exchange_ = std::make_unique<TNegotiateExchange>(any);
    }
  }
  const bool beside = pending_ != nullptr;
  std::unique_ptr<TNegotiateExchange>& running = beside ? pending_ : exchange_;
  int& messages = beside ? pendingMessages_ : messages_;
  const auto fail = [&] {
    if (!beside) return Drop();
    pending_.reset();
    pendingMessages_ = 0;
  };
  if (!running) {
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEInvalidHandle, "an authentication step came without its first"));
  } else if (step != messages) {
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEInvalidToken, "authentication step " + std::to_string(step) +
                                              " came where step " + std::to_string(messages) +
                                              " was due"));
  }
  if (++messages > TNegotiateExchange::kMaxSteps) {
    fail();
    throw Exception("Authentication took too many steps");
  }
  reply.SetCommandType(protocol::ctAuthenticate);
  reply.SetCommandID(step);
  request.MoveToParameterStreamStart();
  const platform::gss::Token token = protocol::ReadAuthToken(request);
  if (running->Complete()) {
    // The client's last step after ours: its token is handed back.
    protocol::WriteAuthToken(token, reply);
    return;
  }
  try {
    const platform::gss::StepResult result = running->Step(token);
    if (result.complete) CheckProof(*running);
    protocol::WriteAuthToken(result.output, reply);
    if (!beside) {
      authenticated_ = result.complete;
    } else if (result.complete) {
      exchange_ = std::move(pending_);
      messages_ = pendingMessages_;
      pendingMessages_ = 0;
    }
  } catch (...) {
    fail();
    throw;
  }
}

void TLinkAuthentication::CheckProof(TNegotiateExchange& exchange) {
  platform::gss::GssContext& context = exchange.Context();
  if ((context.Attributes() & kSealedLinkNeeds) != kSealedLinkNeeds)
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEUnsupportedFunction,
        "the client's security context cannot seal messages safely"));
  if (!context.OwnName().starts_with(kServiceNamePrefix))
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEWrongPrincipal,
        "the ticket was for " + context.OwnName() + ", not for this server"));
  const std::string who = exchange.WhoIsIt();
  if (!user_.empty() && !exchange.IsUser(user_))
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecELogonDenied, "the link belongs to another client"));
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
  pending_.reset();
  pendingMessages_ = 0;
  messages_ = 0;
  authenticated_ = false;
}

}  // namespace kov::appserver
