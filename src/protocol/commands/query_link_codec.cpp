/*
 * Turns the query link's requests and replies into stream bytes and back, field by field in a
 * fixed order. Where a layout depends on the version, writer and reader must be built with the
 * same one, since these messages do not carry it. Rows go through TQueryRowForm, which places the
 * keys and finds each block's end, while the row reply adds the buffer, the row limit and the
 * stream position. The SQL object is left to a TStreamPart.
 */
#include "protocol/commands/query_link_codec.h"

#include <stdexcept>
#include <utility>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/table_link_codec.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

void TQueryOpenReply::Write(TCommandStream& stream) const { core::writeBoolToStream(open, stream); }

void TQueryOpenReply::Read(TCommandStream& stream) { open = core::ReadBoolFromStream(stream); }

void TNextRowsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(wanted, stream);
}

void TNextRowsRequest::Read(TCommandStream& stream) {
  wanted = core::ReadIntFromStream(stream);
  // Zero passes; only a negative count is refused.
  if (wanted < 0) throw EServantInput("Cannot fetch " + std::to_string(wanted) + " rows");
}

// The width comes from the function the table link's replies also use, so blocks in query rows and
// in refreshed records widen at the same version.
TQueryRowForm TQueryRowForm::ForVersion(size_t keyCount, bool withBlock, int32_t version) {
  return TQueryRowForm(keyCount, withBlock, RecordBlockLengthWidth(version));
}

void TNextRowsReply::Write(TCommandStream& stream) const {
  std::vector<uint8_t> out;
  for (const Row& row : rows) {
    // The block test refuses both mismatches: an empty block when the form has blocks, and a
    // filled one when it has none. The check comes before the row's bytes are added, and nothing
    // reaches the stream until all rows have passed.
    if (row.keys.size() != form.KeyCount() || row.block.empty() == form.WithBlock())
      throw std::invalid_argument("A query row must have the form's keys and block");
    const size_t at = out.size();
    out.resize(at + form.KeyBytes());
    // The pointer is taken after the resize, which may move the buffer.
    form.PutKeys(out.data() + at, [&row](size_t k) { return row.keys[k]; });
    out.insert(out.end(), row.block.begin(), row.block.end());
  }
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TNextRowsReply::Read(TCommandStream& stream) {
  const uint8_t* const body = stream.Body();
  std::span<const uint8_t> rest(body + stream.Position(), static_cast<size_t>(BytesLeft(stream)));
  rows.clear();
  // Rows of nothing cannot be told from the end.
  for (size_t i = 0; i < asked && form.RowMinimum() > 0; ++i) {
    // Keys and block are taken from this copy, and rest moves on only once the row is whole. With
    // two keys and a 2-byte block width, 9 bytes left give up 8 for the keys, the block then fails
    // on the last one, and rest still stands at the row's first byte.
    std::span<const uint8_t> row = rest;
    Row read;
    read.keys.resize(form.KeyCount());
    std::span<const uint8_t> block;
    if (!form.TakeKeys(row, form.KeyCount(), read.keys.data()) ||
        (form.WithBlock() && !form.TakeBlock(row, block)))
      break;
    // Only a view: it points into the stream's body and must not be used after that memory changes
    // or goes.
    read.block = {reinterpret_cast<const char*>(block.data()), block.size()};
    rows.push_back(std::move(read));
    rest = row;
  }
  // A row cut short is left unread.
  stream.Seek(rest.data() - body, core::TSeekOrigin::soBeginning);
}

void TFunctionColumnTypeRequest::Write(TCommandStream& stream) const {
  stream.WriteString(column);
}

void TFunctionColumnTypeRequest::Read(TCommandStream& stream) { column = stream.ReadString(); }

void TFunctionColumnTypeReply::Write(TCommandStream& stream) const {
  core::writeByteToStream(fieldType, stream);
  core::writeIntToStream(size, stream);
}

void TFunctionColumnTypeReply::Read(TCommandStream& stream) {
  fieldType = core::ReadByteFromStream(stream);
  size = core::ReadIntFromStream(stream);
}

void TFirstFunctionColumnRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(index, stream);
}

void TFirstFunctionColumnRequest::Read(TCommandStream& stream) {
  index = core::ReadIntFromStream(stream);
}

void TSetPreparedRequest::Write(TCommandStream& stream) const {
  core::writeBoolToStream(prepared, stream);
}

void TSetPreparedRequest::Read(TCommandStream& stream) {
  prepared = core::ReadBoolFromStream(stream);
}

void TSetPreparedReply::Write(TCommandStream& stream) const {
  core::writeBoolToStream(prepared, stream);
}

void TSetPreparedReply::Read(TCommandStream& stream) {
  prepared = core::ReadBoolFromStream(stream);
}

void TPassQueryOptions::Write(TCommandStream& stream) const {
  core::writeBoolToStream(open, stream);
  core::writeIntToStream(firstFunctionColumn, stream);
  if (version >= kBlobHandlingVersion) core::writeBoolToStream(blobHandling, stream);
}

void TPassQueryOptions::Read(TCommandStream& stream) {
  open = core::ReadBoolFromStream(stream);
  firstFunctionColumn = core::ReadIntFromStream(stream);
  // At an older version blobHandling keeps the value it had before the read.
  if (version >= kBlobHandlingVersion) blobHandling = core::ReadBoolFromStream(stream);
}

void TPassQueryRequest::Write(TCommandStream& stream) const {
  sql.WritePart(stream);
  options.Write(stream);
}

void TPassQueryRequest::Read(TCommandStream& stream) {
  sql.ReadPart(stream);
  // The options have no marker before them, so ReadPart must stop exactly at the SQL object's end.
  options.Read(stream);
}

void TPassQueryReply::Write(TCommandStream& stream) const {
  core::writeByteToStream(refreshThroughTable ? 1 : 0, stream);
  // Older versions end after the flag byte, and Read stops at the same place.
  if (version < kColumnInfoVersion) return;
  for (const TColumn& column : columns) {
    core::writeByteToStream(column.fieldType, stream);
    core::writeIntToStream(column.size, stream);
    core::writeIntToStream(column.place, stream);
  }
  core::writeIntToStream(functionDataSize, stream);
}

void TPassQueryReply::Read(TCommandStream& stream) {
  refreshThroughTable = core::ReadByteFromStream(stream) != 0;
  columns.clear();
  if (version < kColumnInfoVersion) return;
  // The caller must set columnCount beforehand, as the reply does not carry it.
  for (int32_t i = 0; i < columnCount; ++i) {
    // Checked per column, so the message names the first one missing: with two columns expected
    // and 17 bytes left, column 0 takes 9 and column 1 is refused with 8.
    if (BytesLeft(stream) < TPassQueryReply::kColumnBytes)
      throw EMessageFormatError("Invalid reply: no type for function column " + std::to_string(i));
    TColumn& column = columns.emplace_back();
    column.fieldType = core::ReadByteFromStream(stream);
    column.size = core::ReadIntFromStream(stream);
    column.place = core::ReadIntFromStream(stream);
  }
  functionDataSize = core::ReadIntFromStream(stream);
}

}  // namespace kov::protocol
