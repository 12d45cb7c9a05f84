/*
 * Carries a token as a counted block, the reader testing the length's sign, size limit and
 * remaining bytes before it allocates, so that a bad length ends as an authentication failure with
 * its own reason.
 */
#include "protocol/auth_token.h"

#include <string>

#include "core/stream/value_encoding.h"
#include "platform/gss/negotiation_status.h"

namespace kov::protocol {

void WriteAuthToken(const platform::gss::Token& token, platform::TStream& stream) {
  core::writeIntToStream(static_cast<int32_t>(token.size()), stream);
  if (!token.empty()) stream.WriteBuffer(token.data(), static_cast<int64_t>(token.size()));
}

platform::gss::Token ReadAuthToken(platform::TStream& stream) {
  using namespace platform::gss;
  const auto refuse = [](const std::string& why) {
    throw EAuthenticationException(NegotiationFailureMessage(kSecEInvalidToken, why));
  };
  if (stream.Remaining() < 4) refuse("the token's length is missing");
  const int32_t length = core::ReadIntFromStream(stream);
  if (length < 0) refuse("the token's length " + std::to_string(length) + " is negative");
  // Negative lengths must be gone by now: as size_t, -1 would turn into a huge number and be
  // reported as too long.
  if (static_cast<size_t>(length) > kMaxTokenSize)
    refuse("the token of " + std::to_string(length) + " bytes is longer than " +
           std::to_string(kMaxTokenSize));
  if (stream.Remaining() < length) refuse("the token is cut short");
  Token token(static_cast<size_t>(length));
  if (length > 0) stream.ReadBuffer(token.data(), length);
  return token;
}

}  // namespace kov::protocol
