/*
 * Lays out the listener's port as one integer and the registration token as bare bytes with no
 * length before them, so both ends must agree on kNotificationTokenSize.
 */
#include "protocol/commands/notification_socket_codec.h"

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"

namespace kov::protocol {

void TNotificationPortReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(port, stream);
}

void TNotificationPortReply::Read(TCommandStream& stream) { port = core::ReadIntFromStream(stream); }

void TRegisterNotificationRequest::Write(TCommandStream& stream) const {
  stream.WriteBuffer(token.data(), static_cast<int64_t>(token.size()));
}

void TRegisterNotificationRequest::Read(TCommandStream& stream) {
  // Checked before the read, so a short request leaves the token untouched.
  if (BytesLeft(stream) < kNotificationTokenSize)
    throw EServantInput("The notification token is missing");
  stream.ReadBuffer(token.data(), static_cast<int64_t>(token.size()));
}

}  // namespace kov::protocol
