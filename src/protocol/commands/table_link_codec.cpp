/*
 * Writes and reads the table link's messages, from single fields up to lists of record blocks.
 * Most lists here carry no count: a reader goes by the number it asked for or by the bytes left,
 * so these lists must end their message. A record block begins with its own length, whose width
 * depends on the version, and the helpers here decide how many bytes such a block takes. Blocks
 * read are views into the stream's body, not copies.
 */
#include "protocol/commands/table_link_codec.h"

#include <algorithm>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"
#include "platform/stream_errors.h"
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
  // At an older version the flag is not in the stream and keeps the value it had.
  if (version >= kEndAuditFlagVersion) alwaysAddToUndoStack = core::ReadByteFromStream(stream) != 0;
}

void TInsertIDsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(count, stream);
}

void TInsertIDsRequest::Read(TCommandStream& stream) { count = core::ReadIntFromStream(stream); }

// No count goes out; the reader must know how many IDs it asked for.
void TInsertIDsReply::Write(TCommandStream& stream) const {
  for (int32_t id : ids) core::writeIntToStream(id, stream);
}

void TInsertIDsReply::Read(TCommandStream& stream) {
  const int64_t left = BytesLeft(stream);
  // The cast makes the product 64 bits wide, so a large asked cannot overflow it. With four-byte
  // IDs, 3 asked for and 10 bytes left, 12 exceeds 10 and the message says 2 given. A negative
  // asked passes this test and becomes an empty list below.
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
  // Takes all that is left without a length of its own, so nothing can follow the undo stream in
  // this reply.
  undoStream.assign(stream.Body() + at, stream.Body() + stream.Size());
  stream.Seek(stream.Size(), core::TSeekOrigin::soBeginning);
}

void TRefreshRecordsRequest::Write(TCommandStream& stream) const {
  // The IDs go in as one piece of the message.
  uint8_t* out = stream.DirectGetMem(static_cast<int32_t>(4 * ids.size()));
  // PutIntBytes answers the byte past each ID, so the loop fills exactly the 4 * ids.size() bytes
  // asked for above.
  for (int32_t id : ids) out = core::PutIntBytes(id, out);
}

void TRefreshRecordsRequest::Read(TCommandStream& stream) {
  // Read where the message holds them.
  const int64_t at = stream.Position();
  // The number of IDs follows from the bytes left: 10 bytes give 2 IDs, and the last 2 bytes stay
  // unread.
  const auto whole = static_cast<size_t>(BytesLeft(stream) / 4);
  ids.resize(whole);
  for (size_t i = 0; i < whole; ++i) ids[i] = core::IntFromBytes(stream.Body() + at + 4 * i);
  // Reading through Body() does not move the stream, so its position is set here by hand.
  stream.Seek(at + static_cast<int64_t>(4 * whole), core::TSeekOrigin::soBeginning);
}

int32_t RecordBlockLengthWidth(int32_t version) {
  // Writer and reader must pass the same version, or the reader takes a length from the wrong
  // bytes.
  return version < kWideRecordBlockVersion ? 2 : 4;
}

namespace {

// The length a record block begins with, in its width (2 or 4).
uint32_t BlockLengthAt(const uint8_t* bytes, int32_t width) {
  // The low byte comes first: 0x34 0x12 is 0x1234, or 4660. A negative 4-byte length turns into a
  // very large unsigned one, which BlockExtent then cuts to the bytes left.
  return width == 2 ? static_cast<uint32_t>(bytes[0] | (bytes[1] << 8))
                    : static_cast<uint32_t>(core::IntFromBytes(bytes));
}

// How many of the `left` bytes a block of that length takes: to its
// length's end, or all of them when the length names more or is one no
// block can have, shorter than its own length and end entries (the schema
// layer's reading of it then finds the block cut short or its length
// impossible, as it does reading the block from a stream).
size_t BlockExtent(uint32_t length, size_t left, int32_t width) {
  // With width 2 and 10 bytes left, a length of 6 takes 6, a length of 50 takes 10, and a length
  // of 3, below the minimum of 4, takes all 10. The result never exceeds left, so callers can cut
  // and seek by it.
  return length < static_cast<uint32_t>(2 * width) ? left : std::min<size_t>(length, left);
}

// A change's record block as it lies in the request (BlockExtent).
std::string_view ReadChangeBlock(TCommandStream& stream, int32_t width, int32_t id) {
  const auto noData = [id] {
    return EServantInput("The change of record " + std::to_string(id) + " has no data");
  };
  const int64_t left = BytesLeft(stream);
  if (left < width) throw noData();
  // A seek by 0 only answers the current position.
  const int64_t at = stream.Seek(0, core::TSeekOrigin::soCurrent);
  const uint8_t* bytes = stream.Body() + at;
  const uint32_t length = BlockLengthAt(bytes, width);
  // An empty block is refused too, but its length is skipped first; a request too short for a
  // length is refused with the stream left where it was.
  if (length == 0) {
    stream.Seek(width, core::TSeekOrigin::soCurrent);
    throw noData();
  }
  const size_t taken = BlockExtent(length, static_cast<size_t>(left), width);
  stream.Seek(static_cast<int64_t>(taken), core::TSeekOrigin::soCurrent);
  // The view lies in the stream's body, so a change read this way must not outlive it.
  return {reinterpret_cast<const char*>(bytes), taken};
}

}  // namespace

TRefreshReplyForm::TRefreshReplyForm(int32_t version)
    : width_(RecordBlockLengthWidth(version)), withCount_(version >= kRefreshChangeCountVersion) {}

void TRefreshReplyForm::AppendGone(std::vector<uint8_t>& out) const {
  // A gone row is a zero length alone: 2 or 4 zero bytes, with no change count after it.
  out.insert(out.end(), static_cast<size_t>(width_), uint8_t{0});
}

void TRefreshReplyForm::AppendChangeCount(int32_t changeCount, std::vector<uint8_t>& out) const {
  if (!withCount_) return;
  const size_t at = out.size();
  out.resize(at + kIDBytes);
  core::PutIntBytes(changeCount, out.data() + at);
}

std::span<const uint8_t> TRefreshReplyForm::TakeBlock(std::span<const uint8_t>& rest, int32_t id,
                                                      std::string_view table) const {
  const auto width = static_cast<size_t>(width_);
  // A piece too short for a length reads as a gone row and is left where
  // it is, as a block's read from a stream has always taken it.
  if (!rest.empty() && rest.size() < width) return {};
  // From here rest is either empty or long enough for a length. Without a table name, id is a
  // row's place in the reply, as TRefreshRecordsReply::Read passes it, and the message says row
  // instead of ID.
  if (rest.empty()) {
    throw EMessageFormatError(
        table.empty() ? "Invalid reply: no record data for row " + std::to_string(id)
                      : "Invalid reply: no record data for ID " + std::to_string(id) +
                            " of table " + std::string(table));
  }
  const uint32_t length = BlockLengthAt(rest.data(), width_);
  // A zero length is a gone row and is consumed. The caller gets the same empty span as for a
  // piece too short for a length; only the movement of rest tells the two apart.
  if (length == 0) {
    rest = rest.subspan(width);
    return {};
  }
  const std::span<const uint8_t> block = rest.first(BlockExtent(length, rest.size(), width_));
  rest = rest.subspan(block.size());
  return block;
}

bool TRefreshReplyForm::TakeChangeCount(std::span<const uint8_t>& rest,
                                        int32_t& changeCount) const {
  // False has two meanings: this version sends no count, or the bytes have run out. A caller tells
  // them apart with WithChangeCount(). Either way rest and changeCount stay as they were.
  if (!withCount_ || rest.size() < static_cast<size_t>(kIDBytes)) return false;
  changeCount = core::IntFromBytes(rest.data());
  rest = rest.subspan(kIDBytes);
  return true;
}

void TRefreshRecordsReply::Write(TCommandStream& stream) const {
  const TRefreshReplyForm form(version);
  std::vector<uint8_t> out;
  // Rows go out without an ID, so their order is all that tells them apart.
  for (const Row& row : rows) {
    if (row.block.empty()) {
      form.AppendGone(out);
      continue;
    }
    out.insert(out.end(), row.block.begin(), row.block.end());
    form.AppendChangeCount(row.changeCount, out);
  }
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TRefreshRecordsReply::Read(TCommandStream& stream) {
  const TRefreshReplyForm form(version);
  const int64_t start = stream.Position();
  std::span<const uint8_t> rest(stream.Body() + start, static_cast<size_t>(BytesLeft(stream)));
  const uint8_t* const body = stream.Body();
  rows.clear();
  // The stream's position follows what was read, however the read ends.
  struct Follow {
    TCommandStream& stream;
    const uint8_t* const body;
    // Held by reference so that the destructor sees rest as the read left it, also when a throw
    // ends it; a copy would send the stream back to the start.
    const std::span<const uint8_t>& rest;
    ~Follow() { stream.Seek(rest.data() - body, core::TSeekOrigin::soBeginning); }
  } follow{stream, body, rest};
  const auto width = static_cast<size_t>(form.LengthWidth());
  // Read to the body's end, a last piece too short for a length is left
  // unread.
  for (size_t i = 0; i < asked && (asked != kEveryRow || rest.size() >= width); ++i) {
    Row row;
    // With a fixed asked, a missing row throws here, but a piece too short for a length does not
    // move rest. At width 4, with 2 bytes left and two rows still to come, both read as gone and
    // the 2 bytes stay unread.
    const std::span<const uint8_t> block = form.TakeBlock(rest, static_cast<int32_t>(i), "");
    row.block = {reinterpret_cast<const char*>(block.data()), block.size()};
    // A gone row has no change count to take. For a stored row a failed take is an error only when
    // the version sends counts, and it is raised before the row joins the list.
    if (!block.empty() && !form.TakeChangeCount(rest, row.changeCount) && form.WithChangeCount())
      throw platform::EReadError();
    rows.push_back(row);
  }
}

void TTableChangesRequest::Write(TCommandStream& stream) const {
  for (const Change& change : changes) {
    core::writeIntToStream(change.id, stream);
    if (version >= kChangeCountInChangesVersion) core::writeIntToStream(change.changeCount, stream);
    core::writeByteToStream(change.kind, stream);
    // A deletion ends at its kind byte, and Read relies on that to find the next change.
    if (change.kind != tckDelete)
      stream.WriteBuffer(change.block.data(), static_cast<int64_t>(change.block.size()));
  }
}

void TTableChangesRequest::Read(TCommandStream& stream) {
  const int32_t width = RecordBlockLengthWidth(version);
  changes.clear();
  // There is no count, so any bytes left over are taken as the start of another change.
  while (BytesLeft(stream) > 0) {
    Change change;
    change.id = core::ReadIntFromStream(stream);
    if (version >= kChangeCountInChangesVersion) change.changeCount = core::ReadIntFromStream(stream);
    change.kind = core::ReadByteFromStream(stream);
    // The kind is checked before the block because it decides whether one follows. The test relies
    // on tckDelete being the highest kind.
    if (change.kind > tckDelete)
      throw EServantInput("Unknown change type " + std::to_string(change.kind) + " for record " +
                          std::to_string(change.id));
    if (change.kind != tckDelete) change.block = ReadChangeBlock(stream, width, change.id);
    changes.push_back(change);
  }
}

void TTableChangesReply::Write(TCommandStream& stream) const {
  core::writeByteToStream(accepted ? 1 : 0, stream);
  // A refusal is the single byte; the new IDs follow only an accepted reply.
  if (!accepted) return;
  for (const int32_t id : newIDs) core::writeIntToStream(id, stream);
}

void TTableChangesReply::Read(TCommandStream& stream) {
  accepted = core::ReadBoolFromStream(stream);
  newIDs.clear();
  if (!accepted) return;
  // The caller sets appended before the read, since the reply does not carry it. The max keeps a
  // negative number from becoming a huge size_t, and the loop below then reads nothing.
  newIDs.reserve(static_cast<size_t>(std::max(appended, 0)));
  for (int32_t i = 0; i < appended; ++i) newIDs.push_back(core::ReadIntFromStream(stream));
}

}  // namespace kov::protocol
