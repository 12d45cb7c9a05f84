/*
 * Puts the INI file messages on the wire as bare fields in a fixed order, with no names or tags
 * between them. Each Read must therefore take its fields in exactly the order the matching Write
 * puts them, and a field added to one must be added to the other.
 */
#include "protocol/commands/dist_ini_file_codec.h"

#include "core/objects/streamable.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"

namespace kov::protocol {

void TDistIniFileCreation::Write(TCommandStream& stream) const {
  core::writeStringToStream(fileName, stream);
}

void TDistIniFileCreation::Read(TCommandStream& stream) {
  fileName = core::ReadStringFromStream(stream);
}

void TReadIniSectionRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(section, stream);
}

void TReadIniSectionRequest::Read(TCommandStream& stream) {
  section = core::ReadStringFromStream(stream);
}

void TReadIniSectionReply::Write(TCommandStream& stream) const {
  core::StringsToStream(stream, &lines, false);
}

void TReadIniSectionReply::Read(TCommandStream& stream) {
  // Emptied first, so a reused reply keeps no lines of an earlier section. The null argument
  // answers the false in Write: the lines travel without objects.
  lines.Clear();
  core::StreamToStrings(stream, lines, nullptr);
}

void TReadIniIntegerRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(section, stream);
  core::writeStringToStream(key, stream);
  core::writeIntToStream(fallback, stream);
}

void TReadIniIntegerRequest::Read(TCommandStream& stream) {
  section = core::ReadStringFromStream(stream);
  key = core::ReadStringFromStream(stream);
  fallback = core::ReadIntFromStream(stream);
}

void TReadIniIntegerReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(value, stream);
}

void TReadIniIntegerReply::Read(TCommandStream& stream) { value = core::ReadIntFromStream(stream); }

}  // namespace kov::protocol
