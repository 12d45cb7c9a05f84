#include "protocol/commands/table_link_codec.h"

#include <algorithm>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

void TTableLinkCreation::Write(TCommandStream& stream) const { stream.WriteString(table); }

void TTableLinkCreation::Read(TCommandStream& stream) { table = stream.ReadString(); }

void TTableDataSizeReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(size, stream);
}

void TTableDataSizeReply::Read(TCommandStream& stream) { size = core::ReadIntFromStream(stream); }

void TStartAuditRequest::Write(TCommandStream& stream) const { stream.WriteString(description); }

void TStartAuditRequest::Read(TCommandStream& stream) { description = stream.ReadString(); }

void TEndAuditRequest::Write(TCommandStream& stream) const {
  if (version >= kEndAuditFlagVersion)
    core::writeByteToStream(alwaysAddToUndoStack ? 1 : 0, stream);
}

void TEndAuditRequest::Read(TCommandStream& stream) {
  if (version >= kEndAuditFlagVersion) alwaysAddToUndoStack = core::ReadByteFromStream(stream) != 0;
}

void TInsertIDsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(count, stream);
}

void TInsertIDsRequest::Read(TCommandStream& stream) { count = core::ReadIntFromStream(stream); }

void TInsertIDsReply::Write(TCommandStream& stream) const {
  for (int32_t id : ids) core::writeIntToStream(id, stream);
}

void TInsertIDsReply::Read(TCommandStream& stream) {
  const int64_t left = BytesLeft(stream);
  if (left < static_cast<int64_t>(asked) * kIDBytes) {
    throw EMessageFormatError("Invalid reply: " + std::to_string(asked) +
                              " new IDs asked for, " + std::to_string(left / kIDBytes) +
                              " given");
  }
  ids.resize(static_cast<size_t>(std::max(asked, 0)));
  for (int32_t& id : ids) id = core::ReadIntFromStream(stream);
}

void TRowExistsRequest::Write(TCommandStream& stream) const { core::writeIntToStream(id, stream); }

void TRowExistsRequest::Read(TCommandStream& stream) { id = core::ReadIntFromStream(stream); }

void TRowExistsReply::Write(TCommandStream& stream) const {
  core::writeByteToStream(stored ? 1 : 0, stream);
}

void TRowExistsReply::Read(TCommandStream& stream) { stored = core::ReadBoolFromStream(stream); }

void TUndoRecordsReply::Write(TCommandStream& stream) const {
  stream.WriteBuffer(undoStream.data(), static_cast<int64_t>(undoStream.size()));
}

void TUndoRecordsReply::Read(TCommandStream& stream) {
  const int64_t at = stream.Position();
  undoStream.assign(stream.Body() + at, stream.Body() + stream.Size());
  stream.Seek(stream.Size(), core::TSeekOrigin::soBeginning);
}

void TRefreshRecordsRequest::Write(TCommandStream& stream) const {
  // The IDs go in as one piece of the message.
  uint8_t* out = stream.DirectGetMem(static_cast<int32_t>(4 * ids.size()));
  for (int32_t id : ids) out = core::PutIntBytes(id, out);
}

void TRefreshRecordsRequest::Read(TCommandStream& stream) {
  // Read where the message holds them.
  const int64_t at = stream.Position();
  const auto whole = static_cast<size_t>(BytesLeft(stream) / 4);
  ids.resize(whole);
  for (size_t i = 0; i < whole; ++i) ids[i] = core::IntFromBytes(stream.Body() + at + 4 * i);
  stream.Seek(at + static_cast<int64_t>(4 * whole), core::TSeekOrigin::soBeginning);
}

}  // namespace kov::protocol
