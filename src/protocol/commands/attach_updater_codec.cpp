/*
 * Lays out the attachment commands' requests and replies on a command stream, field by field, and
 * reads them back in the same order. The fields carry no tags, so each Write and its Read must
 * change together. Contents decoded here are views into the stream's body rather than copies, so
 * the stream must outlive their use and not be written meanwhile. Sizes and counts from the peer
 * that are checked here are checked before they are used.
 */
#include "protocol/commands/attach_updater_codec.h"

#include <algorithm>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

// The entries go out without a count, so nothing may follow them in the body. Whether upload
// numbers are present isn't marked on the wire either: the reader must be constructed with the
// same withUploads.
void TSaveAttachmentsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(recordID, stream);
  core::writeStringToStream(table, stream);
  for (const TEntry& entry : entries) {
    core::writeIntToStream(entry.storedID, stream);
    core::writeStringToStream(entry.fileName, stream);
    core::writeBoolToStream(entry.deleted, stream);
    if (withUploads) core::writeIntToStream(entry.upload, stream);
    WriteBytes(entry.content, stream);
  }
}

void TSaveAttachmentsRequest::Read(TCommandStream& stream) {
  recordID = core::ReadIntFromStream(stream);
  table = core::ReadStringFromStream(stream);
  entries.clear();
  // The end of the body is the only terminator: a body that stops after the table gives no
  // entries, and a partial entry is read as one.
  while (BytesLeft(stream) > 0) {
    TEntry& entry = entries.emplace_back();
    entry.storedID = core::ReadIntFromStream(stream);
    entry.fileName = core::ReadStringFromStream(stream);
    entry.deleted = core::ReadBoolFromStream(stream);
    if (withUploads) entry.upload = core::ReadIntFromStream(stream);
    entry.content = ReadRequestBytes(stream, "attachment");
  }
}

void TSaveAttachmentsReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(static_cast<int32_t>(storedIDs.size()), stream);
  for (int32_t id : storedIDs) core::writeIntToStream(id, stream);
}

void TSaveAttachmentsReply::Read(TCommandStream& stream) {
  const int32_t count = core::ReadIntFromStream(stream);
  // Multiplying in 64 bits keeps a count near the int32 maximum from wrapping to a small product.
  // The test comes before the resize, where a negative count would turn into a huge size_t.
  if (count < 0 || static_cast<int64_t>(count) * kIDBytes > BytesLeft(stream))
    throw EMessageFormatError("The server answered " + std::to_string(count) +
                              " stored attachments in a reply too short for them");
  storedIDs.resize(static_cast<size_t>(count));
  for (int32_t& id : storedIDs) id = core::ReadIntFromStream(stream);
}

void TGetAttachmentDataRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(storedID, stream);
}

void TGetAttachmentDataRequest::Read(TCommandStream& stream) {
  storedID = core::ReadIntFromStream(stream);
}

void TGetAttachmentDataReply::Write(TCommandStream& stream) const { WriteBytes(content, stream); }

void TGetAttachmentDataReply::Read(TCommandStream& stream) {
  content = ReadReplyBytes(stream, "attachment");
}

void TBeginAttachmentUploadRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(size, stream);
}

void TBeginAttachmentUploadRequest::Read(TCommandStream& stream) {
  size = core::ReadIntFromStream(stream);
}

void TBeginAttachmentUploadReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(upload, stream);
}

void TBeginAttachmentUploadReply::Read(TCommandStream& stream) {
  upload = core::ReadIntFromStream(stream);
}

void TWriteAttachmentUploadRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(upload, stream);
  core::writeIntToStream(offset, stream);
  WriteBytes(chunk, stream);
}

void TWriteAttachmentUploadRequest::Read(TCommandStream& stream) {
  upload = core::ReadIntFromStream(stream);
  offset = core::ReadIntFromStream(stream);
  chunk = ReadRequestBytes(stream, "chunk");
}

void TReadAttachmentPieceRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(storedID, stream);
  core::writeIntToStream(offset, stream);
  core::writeIntToStream(length, stream);
}

void TReadAttachmentPieceRequest::Read(TCommandStream& stream) {
  storedID = core::ReadIntFromStream(stream);
  offset = core::ReadIntFromStream(stream);
  length = core::ReadIntFromStream(stream);
  // Both ends of the range are accepted. The check follows the last field, so all three are filled
  // even when it raises; storedID and offset are not judged here.
  if (length < 1 || length > kMaxAttachmentReadPiece)
    throw EServantInput("A read of an attachment takes from 1 to " +
                        std::to_string(kMaxAttachmentReadPiece) + " bytes, not " +
                        std::to_string(length));
}

// Writes the count itself ahead of the reserved bytes, because Read takes the piece as a counted
// run. The stream is already past the room on return, and another write may move the buffer, so
// fill it first. A count of 0 reserves nothing and answers null.
char* TReadAttachmentPieceReply::WriteWithRoom(int32_t size, int32_t changeCount, int32_t count,
                                               TCommandStream& stream) {
  core::writeIntToStream(size, stream);
  core::writeIntToStream(changeCount, stream);
  core::writeIntToStream(count, stream);
  return count > 0 ? reinterpret_cast<char*>(stream.DirectGetMem(count)) : nullptr;
}

void TReadAttachmentPieceReply::Write(TCommandStream& stream) const {
  const auto count = static_cast<int32_t>(piece.size());
  char* room = WriteWithRoom(size, changeCount, count, stream);
  // An empty piece has no room to copy into: the pointer is null then.
  if (count > 0) std::copy(piece.begin(), piece.end(), room);
}

void TReadAttachmentPieceReply::Read(TCommandStream& stream) {
  size = core::ReadIntFromStream(stream);
  changeCount = core::ReadIntFromStream(stream);
  piece = ReadReplyBytes(stream, "attachment piece");
}

}  // namespace kov::protocol
