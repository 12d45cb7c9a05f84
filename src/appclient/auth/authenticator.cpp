/*
 * Runs the token exchange that authenticates a link and then protects messages with the resulting
 * security context. Each Negotiate call takes the peer's token, steps the context and writes this
 * side's token, until the context reports completion. Signing, sealing, wrapping and their reverse
 * all fetch the context through Established(), which raises before that point, so the exchange has
 * to finish first. Both roles take the package from the process's settings, but only the client
 * role uses the target and request flags found there.
 */
#include "appclient/auth/authenticator.h"

#include <cstdio>

#include "appclient/auth/authentication_settings.h"
#include "platform/gss/negotiation_status.h"
#include "protocol/auth_token.h"
#include "protocol/sealed_message.h"

namespace kov::appclient {

namespace {

// The whole stream, from its start.
platform::gss::Token AllOf(platform::TStream& stream) {
  // Sized by the whole stream and then rewound, so the caller's position does not matter; the read
  // leaves it at the end.
  platform::gss::Token bytes(static_cast<size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

}  // namespace

std::string CapabilityNames(uint32_t bits) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {
      {0x1, "SECPKG_FLAG_INTEGRITY"},         {0x4, "SECPKG_FLAG_TOKEN_ONLY"},
      {0x8, "SECPKG_FLAG_DATAGRAM"},          {0x10, "SECPKG_FLAG_CONNECTION"},
      {0x20, "SECPKG_FLAG_MULTI_REQUIRED"},   {0x40, "SECPKG_FLAG_CLIENT_ONLY"},
      {0x80, "SECPKG_FLAG_EXTENDED_ERROR"},   {0x100, "SECPKG_FLAG_IMPERSONATION"},
      {0x200, "SECPKG_FLAG_ACCEPT_WIN32_NAME"}, {0x400, "SECPKG_FLAG_STREAM"},
      {0x800, "SECPKG_FLAG_NEGOTIABLE"},      {0x1000, "SECPKG_FLAG_GSS_COMPATIBLE"},
      {0x2000, "SECPKG_FLAG_LOGON"},          {0x4000, "SECPKG_FLAG_ASCII_BUFFERS"},
      {0x8000, "SECPKG_FLAG_FRAGMENT"},       {0x10000, "SECPKG_FLAG_MUTUAL_AUTH"},
      {0x20000, "SECPKG_FLAG_DELEGATION"},
  };
  std::string text;
  // Bits without a name are left out: 0x16 gives "SECPKG_FLAG_TOKEN_ONLY,SECPKG_FLAG_CONNECTION",
  // with nothing for 0x2.
  for (const auto& n : kNames)
    if (bits & n.bit) text += (text.empty() ? "" : ",") + std::string(n.name);
  return text;
}

bool TBaseAuthenticator::IsUser(const std::string& userName) const {
  return userName == whoIsIt() || userName == whoIsItSimple();
}

void TBaseAuthenticator::WrapCmndStream(protocol::TCommandStream& message) {
  // Wraps into a second stream and copies the result back, so the message is not overwritten while
  // it is still being read.
  protocol::TCommandStream wrapped(message.AllocatedSize());
  WrapCmndStream(message, wrapped);
  message.CopyFromCmdStream(wrapped);
}

void TBaseAuthenticator::UnwrapCmndStream(protocol::TCommandStream& message) {
  // Source and target are the same object here, so an override must not clear the target before it
  // has read the source.
  UnwrapCmndStream(message, message);
}

TSSPINTLMAuthenticator::TSSPINTLMAuthenticator(TAuthenticationMode mode, const std::string& target)
    : TBaseAuthenticator(mode, target) {
  const TAuthenticationSettings settings = AuthenticationSettings();
  fPackage = settings.ClientPackage;
  if (mode == TAuthenticationMode::AMServer) {
    context_ = platform::gss::GssContext::Acceptor(fPackage, fTarget, "");
    return;
  }
  // Stored in the field rather than only passed on, so SPNTarget() names the target really used.
  if (fTarget.empty()) fTarget = settings.Target;
  // Sealed messages are refused when replayed or reordered, whatever else
  // the settings ask of the context.
  context_ = platform::gss::GssContext::Initiator(
      fPackage, fTarget,
      settings.RequestFlags | platform::gss::kIscReqReplayDetect |
          platform::gss::kIscReqSequenceDetect);
}

std::string TSSPINTLMAuthenticator::CapabilitiesString() const {
  return CapabilityNames(platform::gss::PackageCapabilities(fPackage));
}

void TSSPINTLMAuthenticator::Negotiate(platform::TStream& input, platform::TStream& output) {
  // After completion there is no token to parse: what remains from the input's current position
  // passes through unchanged.
  if (fAuthenticationComplete) {
    if (input.Remaining() > 0) output.CopyFrom(input, input.Remaining());
    return;
  }
  // The client's first step has no input; the accepting side always has
  // the client's token.
  const bool noInput = fFirst && fMode == TAuthenticationMode::AMClient;
  const platform::gss::Token peer = noInput ? platform::gss::Token() : protocol::ReadAuthToken(input);
  // Cleared before the step, so a call after a failed first step expects a peer token instead of
  // starting over.
  fFirst = false;
  // A step that raises leaves the exchange failed: not complete, not happy.
  const platform::gss::StepResult step = context_->Step(peer);
  // Written on the completing step as well, since the peer may need this token to finish its own
  // side.
  protocol::WriteAuthToken(step.output, output);
  fAuthenticationComplete = step.complete;
  fHappy = step.complete;
  // The peer's names are taken only from a completed context, so whoIsIt() stays empty during the
  // exchange.
  if (step.complete && fMode == TAuthenticationMode::AMServer) {
    fWhoIsIt = context_->PeerName();
    fWhoIsItSimple = context_->PeerLocalName();
  }
}

// The gate to the context for all message protection; it raises the package's "invalid handle"
// failure while the exchange is unfinished.
platform::gss::GssContext& TSSPINTLMAuthenticator::Established() {
  if (!fHappy)
    throw EAuthenticationException(platform::gss::NegotiationFailureMessage(
        platform::gss::kSecEInvalidHandle, "the authentication exchange is not complete"));
  return *context_;
}

std::unique_ptr<containers::TMemoryStream> TSSPINTLMAuthenticator::Protect(platform::TStream& stream,
                                                                           bool seal) {
  // Established() is evaluated before AllOf(), so an unfinished exchange raises with the stream
  // still unread.
  return std::make_unique<containers::TMemoryStream>(Established().Wrap(AllOf(stream), seal));
}

std::unique_ptr<containers::TMemoryStream> TSSPINTLMAuthenticator::EncryptStream(
    platform::TStream& stream) {
  return Protect(stream, true);
}

std::unique_ptr<containers::TMemoryStream> TSSPINTLMAuthenticator::SignStream(
    platform::TStream& stream) {
  return Protect(stream, false);
}

std::unique_ptr<containers::TMemoryStream> TSSPINTLMAuthenticator::DecryptStream(
    platform::TStream& stream) {
  // Unwrap reports here whether the content was sealed or only signed. The answer is not used,
  // because UnsignStream comes through this method too.
  bool sealed = false;
  return std::make_unique<containers::TMemoryStream>(Established().Unwrap(AllOf(stream), sealed));
}

void TSSPINTLMAuthenticator::WrapCmndStream(protocol::TCommandStream& plain,
                                            protocol::TCommandStream& wrapped) {
  protocol::WrapCommandStream(Established(), plain, wrapped);
}

void TSSPINTLMAuthenticator::UnwrapCmndStream(protocol::TCommandStream& wrapped,
                                              protocol::TCommandStream& plain) {
  protocol::UnwrapCommandStream(Established(), wrapped, plain);
}

std::string TSSPINTLMAuthenticator::SessionKey() const {
  // The context is asked for its key only after completion; before that an empty key gives length
  // 0 and no digits.
  const platform::gss::Token key = fHappy ? context_->SessionKey() : platform::gss::Token();
  std::string text = "KeyLen: " + std::to_string(key.size()) + ", Key: ";
  for (uint8_t b : key) {
    // Two digits and the terminating null. The bytes 0A and FF give "KeyLen: 2, Key: 0AFF".
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  }
  return text;
}

std::unique_ptr<TBaseAuthenticator> TSSPINTLMAuthenticatorCreate(TAuthenticationMode mode,
                                                                 const std::string& target) {
  return std::make_unique<TSSPINTLMAuthenticator>(mode, target);
}

}  // namespace kov::appclient
