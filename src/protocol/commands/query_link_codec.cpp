#include "protocol/commands/query_link_codec.h"

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"

namespace kov::protocol {

void TQueryOpenReply::Write(TCommandStream& stream) const { core::writeBoolToStream(open, stream); }

void TQueryOpenReply::Read(TCommandStream& stream) { open = core::ReadBoolFromStream(stream); }

void TNextRowsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(wanted, stream);
}

void TNextRowsRequest::Read(TCommandStream& stream) {
  wanted = core::ReadIntFromStream(stream);
  if (wanted < 0) throw EServantInput("Cannot fetch " + std::to_string(wanted) + " rows");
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

}  // namespace kov::protocol
