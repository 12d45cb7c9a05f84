/*
 * Turns the connection's requests and replies into stream fields and back, each Read taking the
 * fields in the order its Write puts them. What a message holds can depend on the stream's
 * structure version, on a flag sent ahead, on a version its owner sets, or on whether bytes are
 * left. Only the flag travels in the message itself, so for the others both ends must already
 * agree. Schema and event data pass through parts the caller supplies, called at their fixed place
 * between the plain fields.
 */
#include "protocol/commands/distributed_connection_codec.h"

#include "core/objects/streamable.h"
#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"
#include "platform/stream_errors.h"

namespace kov::protocol {

void TConnectionStartAuditRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(text, stream);
}

void TConnectionStartAuditRequest::Read(TCommandStream& stream) {
  text = core::ReadStringFromStream(stream);
}

void TStructureRequest::Write(TCommandStream& stream) const {
  // The version comes from the stream and is not sent here, so both ends must have set the same
  // one, or every entry after the first name is misread.
  const bool flagged = core::StructureVersionOf(stream) >= kFlaggedVersion;
  core::writeIntToStream(static_cast<int32_t>(cached.size()), stream);
  for (const CachedTable& table : cached) {
    core::writeStringToStream(table.name, stream);
    // Always 1, and Read drops the byte; it only keeps the layout of the flagged versions.
    if (flagged) core::writeByteToStream(1, stream);
    core::writeIntToStream(table.hash, stream);
  }
}

void TStructureRequest::Read(TCommandStream& stream) {
  const int32_t count = core::ReadIntFromStream(stream);
  const bool flagged = core::StructureVersionOf(stream) >= kFlaggedVersion;
  // The fewest bytes one entry takes: 4 for an empty name and 4 for the hash, so 8, or 9 with the
  // flag. With 20 bytes left and the flag in use, 20 / 9 allows 2 entries and a count of 3 is
  // refused. Dividing the bytes rather than multiplying the count leaves nothing to overflow.
  const int64_t entryBytes = kMinStringBytes + kIDBytes + (flagged ? 1 : 0);
  if (count < 0 || count > BytesLeft(stream) / entryBytes)
    throw platform::EReadError("Stream read error: " + std::to_string(count) +
                               " cached tables do not fit the request");
  // Replaces whatever an earlier Read left with blank entries; a count of 0 gives an empty list.
  cached.assign(static_cast<size_t>(count), {});
  for (CachedTable& table : cached) {
    table.name = core::ReadStringFromStream(stream);
    if (flagged) core::ReadByteFromStream(stream);
    table.hash = core::ReadIntFromStream(stream);
  }
}

void TStructureRightsAndDeletions::Write(TCommandStream& stream) const {
  // A missing list means no rights, so an empty one is sent.
  if (rights)
    rights->WriteToStream(stream);
  else
    core::TFunctionalAccessList().WriteToStream(stream);
  core::StringsToStream(stream, &deleted, false);
}

void TStructureRightsAndDeletions::Read(TCommandStream& stream) {
  // A new list is made rather than the old one refilled, so holders of the earlier shared list do
  // not see it change.
  rights = core::TFunctionalAccessList::Create();
  rights->ReadFromStream(stream);
  deleted.Clear();
  core::StreamToStrings(stream, deleted, nullptr);
}

void TStructureReply::Write(TCommandStream& stream) const {
  // The parts do their own reading and writing, so each must stop exactly at its own end: the next
  // one starts wherever the stream then stands.
  definitions.WritePart(stream);
  scripts.WritePart(stream);
  rest.Write(stream);
}

void TStructureReply::Read(TCommandStream& stream) {
  definitions.ReadPart(stream);
  scripts.ReadPart(stream);
  rest.Read(stream);
}

void TCommitTransactionFlag::Write(TCommandStream& stream) const {
  core::writeBoolToStream(withEvents, stream);
}

void TCommitTransactionFlag::Read(TCommandStream& stream) {
  withEvents = core::ReadBoolFromStream(stream);
}

void TCommitTransactionRequest::Write(TCommandStream& stream) const {
  flag.Write(stream);
  if (flag.withEvents) events.WritePart(stream);
}

void TCommitTransactionRequest::Read(TCommandStream& stream) {
  flag.Read(stream);
  // Without events the part is not touched and keeps whatever the caller had in it.
  if (flag.withEvents) events.ReadPart(stream);
}

void TRunScriptRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(index, stream);
  core::StringsToStream(stream, &values, false);
}

void TRunScriptRequest::Read(TCommandStream& stream) {
  index = core::ReadIntFromStream(stream);
  values.Clear();
  core::StreamToStrings(stream, values, nullptr);
}

void TSetDefaultFilterRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(filterName, stream);
  core::writeStringToStream(parameters, stream);
}

void TSetDefaultFilterRequest::Read(TCommandStream& stream) {
  filterName = core::ReadStringFromStream(stream);
  parameters = core::ReadStringFromStream(stream);
}

void TSetDelegateRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(delegateID, stream);
}

void TSetDelegateRequest::Read(TCommandStream& stream) {
  delegateID = core::ReadIntFromStream(stream);
}

void TSetDelegateReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(resourceID, stream);
  core::writeIntToStream(userID, stream);
}

void TSetDelegateReply::Read(TCommandStream& stream) {
  resourceID = core::ReadIntFromStream(stream);
  userID = core::ReadIntFromStream(stream);
}

void TChangeOwnPasswordRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(nonce, stream);
  // The plain form ends here, and that ending is how Read tells the two forms apart.
  if (!hashed) return;
  core::writeStringToStream(algorithm, stream);
  core::writeStringToStream(hash, stream);
}

void TChangeOwnPasswordRequest::Read(TCommandStream& stream) {
  nonce = core::ReadStringFromStream(stream);
  // The form is known only by whether anything follows the nonce, so no field may ever be appended
  // to the plain form.
  hashed = BytesLeft(stream) > 0;
  algorithm.clear();
  hash.clear();
  if (!hashed) return;
  algorithm = core::ReadStringFromStream(stream);
  hash = core::ReadStringFromStream(stream);
}

void TChangeOwnPasswordReply::Write(TCommandStream& stream) const {
  core::writeBoolToStream(accepted, stream);
  // The version is not in the reply. Both ends must construct it with the same one: at 101 the
  // reply ends after the boolean, at 102 a string follows.
  if (version >= kMessageVersion) core::writeStringToStream(message, stream);
}

void TChangeOwnPasswordReply::Read(TCommandStream& stream) {
  accepted = core::ReadBoolFromStream(stream);
  message = version >= kMessageVersion ? core::ReadStringFromStream(stream) : std::string();
}

}  // namespace kov::protocol
