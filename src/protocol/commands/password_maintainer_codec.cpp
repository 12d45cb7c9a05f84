/*
 * Writes the password messages' fields to a command stream and reads them back in the same order.
 * Nothing here marks which field is which, so a change to one side's order needs the same change
 * on the other.
 */
#include "protocol/commands/password_maintainer_codec.h"

#include <string>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

void TPasswordRecord::Write(TCommandStream& stream) const {
  core::writeStringToStream(table, stream);
  core::writeIntToStream(id, stream);
}

void TPasswordRecord::Read(TCommandStream& stream) {
  table = core::ReadStringFromStream(stream);
  id = core::ReadIntFromStream(stream);
}

// The base's Write is called by name because this one hides it, and the record must stay at the
// front.
void TChangePasswordRequest::Write(TCommandStream& stream) const {
  TPasswordRecord::Write(stream);
  for (const std::string* text : {&nonce, &algorithm, &hash}) core::writeStringToStream(*text, stream);
}

void TChangePasswordRequest::Read(TCommandStream& stream) {
  TPasswordRecord::Read(stream);
  for (std::string* text : {&nonce, &algorithm, &hash}) *text = core::ReadStringFromStream(stream);
}

void TPasswordOutcomeReply::Write(TCommandStream& stream) const {
  core::writeBoolToStream(ok, stream);
  core::writeStringToStream(text, stream);
}

void TPasswordOutcomeReply::Read(TCommandStream& stream) {
  ok = core::ReadBoolFromStream(stream);
  text = core::ReadStringFromStream(stream);
}

void TPasswordStatusReply::Write(TCommandStream& stream) const {
  core::writeByteToStream(status, stream);
}

void TPasswordStatusReply::Read(TCommandStream& stream) {
  status = core::ReadByteFromStream(stream);
  // The byte is unsigned, so one upper bound is enough. This relies on pwsLocked being the highest
  // status.
  if (status > pwsLocked)
    throw EMessageFormatError("Invalid reply: password status " + std::to_string(status));
}

}  // namespace kov::protocol
