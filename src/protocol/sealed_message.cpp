/*
 * Turns a whole plain message into the body of a kind-14 message and back, with the link's
 * security context doing the protection. Both ways go through separate tokens, so the target
 * stream is cleared only once the result exists.
 */
#include "protocol/sealed_message.h"

#include <algorithm>

#include "platform/gss/negotiation_status.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

void WrapCommandStream(platform::gss::GssContext& context, TCommandStream& plain,
                       TCommandStream& wrapped, bool seal) {
  plain.FillInLength();
  // The max keeps a limit below the header size from becoming a huge size_t; room is then 0.
  const auto room = static_cast<size_t>(std::max(0, wrapped.MaxMessageSize() - CommandHeaderSize));
  if (static_cast<size_t>(plain.MessageSize()) > context.MaxWrappable(room, seal))
    throw EMessageTooLarge("Message of " + std::to_string(plain.MessageSize()) +
                           " bytes exceeds the maximum message size of " +
                           std::to_string(wrapped.MaxMessageSize()) + " once sealed");
  // The length must already be filled in: the header is protected along with the parameters.
  const platform::gss::Token data(plain.Message(), plain.Message() + plain.MessageSize());
  const platform::gss::Token sealed = context.Wrap(data, seal);
  wrapped.Clear();
  wrapped.SetCommandType(ctAuthWrappedMessage);
  wrapped.Write(sealed.data(), static_cast<int64_t>(sealed.size()));
  wrapped.FillInLength();
}

void UnwrapCommandStream(platform::gss::GssContext& context, TCommandStream& wrapped,
                         TCommandStream& plain, bool requireSealed) {
  if (wrapped.CommandType() != ctAuthWrappedMessage)
    throw EMessageFormatError("A wrapped message of kind " +
                              std::to_string(wrapped.CommandType()) + " cannot be unwrapped");
  const platform::gss::Token sealed(wrapped.Body(), wrapped.Body() + wrapped.Size());
  bool wasSealed = false;
  const platform::gss::Token data = context.Unwrap(sealed, wasSealed);
  // Unwrap also accepts content that was only signed and reports it in wasSealed, so the demand
  // for sealing is enforced here.
  if (requireSealed && !wasSealed)
    throw EAuthenticationException("A wrapped message came signed but not sealed " +
                                   platform::gss::StatusHex(platform::gss::kSecEMessageAltered));
  if (data.size() < static_cast<size_t>(CommandHeaderSize))
    throw EMessageFormatError("A wrapped message holds " + std::to_string(data.size()) +
                              " bytes, less than a message header");
  // `data` holds its own bytes, which is what lets `plain` be the same stream as `wrapped`.
  plain.Clear();
  plain.ReadFromBuffer(data.data(), data.size());
  plain.MoveToParameterStreamStart();
}

}  // namespace kov::protocol
