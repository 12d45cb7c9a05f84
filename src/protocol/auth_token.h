#pragma once

// An authentication token as it travels in the parameters of the logon's
// authentication commands: its length as a signed 32-bit little-endian
// integer, then its bytes; an empty token is the length 0.

#include "platform/gss/gss_context.h"
#include "platform/stream.h"

namespace kov::protocol {

void WriteAuthToken(const platform::gss::Token& token, platform::TStream& stream);
// Raises EAuthenticationException when the length is negative, over
// platform::gss::kMaxTokenSize or beyond the stream's end.
platform::gss::Token ReadAuthToken(platform::TStream& stream);

}  // namespace kov::protocol
