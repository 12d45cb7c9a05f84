/*
 * Moves tokens and key blobs as one byte array, the tokens to burn as a string list without
 * objects and the enabled state as one boolean, each Read mirroring its Write.
 */
#include "protocol/commands/dist_keylink_codec.h"

#include "core/objects/streamable.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"

namespace kov::protocol {

void TCacheKeyMessage::Write(TCommandStream& stream) const { writeluKeyToStream(bytes, stream); }

void TCacheKeyMessage::Read(TCommandStream& stream) { bytes = ReadluKeyFromStream(stream); }

void TBurnKeysRequest::Write(TCommandStream& stream) const {
  core::StringsToStream(stream, &tokens, false);
}

void TBurnKeysRequest::Read(TCommandStream& stream) {
  // Emptied first, so a reused request cannot name tokens of an earlier one.
  tokens.Clear();
  core::StreamToStrings(stream, tokens, nullptr);
}

void TKeysEnabledReply::Write(TCommandStream& stream) const {
  core::writeBoolToStream(enabled, stream);
}

void TKeysEnabledReply::Read(TCommandStream& stream) {
  enabled = core::ReadBoolFromStream(stream);
}

}  // namespace kov::protocol
