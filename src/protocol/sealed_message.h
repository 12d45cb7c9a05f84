#pragma once

// The wrapped message (kind 14) of an authenticated link: a header of kind
// 14 with handle, command id and return id 0, whose parameters are the
// protected form of the whole plain message (its header and parameters),
// made by the link's security context.

#include "platform/gss/gss_context.h"
#include "protocol/command_stream.h"

namespace kov::protocol {

// Clears `wrapped` and makes it the kind-14 message of `plain` (its length
// filled in first), sealed, or only signed when `seal` is false. Raises
// EMessageTooLarge, before the context protects anything, when the result
// would outgrow `wrapped`'s largest message.
void WrapCommandStream(platform::gss::GssContext& context, TCommandStream& plain,
                       TCommandStream& wrapped, bool seal = true);
// Rebuilds the plain message from a kind-14 one: the first 24 bytes of its
// protected content become the header, the rest the parameters, positioned
// at their start. Raises EAuthenticationException when the content does not
// unwrap (altered, replayed, out of order) or was only signed where
// `requireSealed` asks for sealing, and EMessageFormatError when what it
// holds is no whole message. `plain` may be `wrapped` itself.
void UnwrapCommandStream(platform::gss::GssContext& context, TCommandStream& wrapped,
                         TCommandStream& plain, bool requireSealed = true);

}  // namespace kov::protocol
