/*
 * Stores attribute updates and sort orders as two lists without counts: a true marker precedes
 * each entry and a false marker ends the list. Writer and reader both take the structure version
 * from the stream and use it to decide which fields, and whether the second list, are present.
 * Their version tests and field order must therefore change together. The reader builds its result
 * locally, so a failure hands the caller no partial content.
 */
#include "protocol/attribute_update_stream.h"

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "protocol/protocol_errors.h"

namespace kov::protocol {

namespace {

// The list markers are Booleans; anything but 0 or 1 is not this stream.
bool ReadMarker(platform::TStream& stream) {
  // Taken as a raw byte so that a value such as 2 can be told from true and refused instead of
  // starting another entry.
  const uint8_t marker = core::ReadByteFromStream(stream);
  if (marker > 1)
    throw EMessageFormatError("Malformed attribute update stream: marker " +
                              std::to_string(marker));
  return marker == 1;
}

// Runs after a true marker and before its entry is read, so count is what the list already holds.
// With MaxEntries 2, two entries and an end marker pass, while a third true marker throws.
void CheckRoom(size_t count, size_t MaxEntries, const char* what) {
  if (count >= MaxEntries)
    throw EMessageFormatError(std::string("Malformed attribute update stream: more than ") +
                              std::to_string(MaxEntries) + " " + what);
}

}  // namespace

void WriteAttributeUpdateStream(const TAttributeUpdateStream& content, platform::TStream& stream) {
  const int32_t V = core::StructureVersionOf(stream);
  for (const TAttributeUpdateEntry& u : content.updates) {
    core::writeBoolToStream(true, stream);
    for (int32_t value : {u.FieldTypeID, u.TblID, u.SetID, u.AttrID, u.FieldID})
      core::writeIntToStream(value, stream);
    // The value follows even when Null is set, so the layout does not depend on the flag.
    core::writeBoolToStream(u.Null, stream);
    core::writeVariantToStream(u.Value, stream);
    if (V >= kUpdateBaseVersion) {
      core::writeIntToStream(u.BaseID, stream);
      core::writeIntToStream(u.BaseChangeCount, stream);
    }
    if (V >= kUpdateRequestsVersion) {
      core::writeBoolToStream(u.IsRequest, stream);
      core::writeBoolToStream(u.IsApprove, stream);
      core::writeBoolToStream(u.IsReject, stream);
      core::writeStringToStream(u.Note, stream);
      core::writeVariantToStream(u.OriginalValue, stream);
    }
  }
  core::writeBoolToStream(false, stream);
  // The reader returns at this same point; a second end marker here would stay unread in the
  // stream.
  if (V < kUpdateRequestsVersion) return;
  for (const TAttributeSortOrderEntry& s : content.sortOrders) {
    core::writeBoolToStream(true, stream);
    for (int32_t value :
         {s.TblID, s.OwnerID, s.SetID, s.AttrID, s.SortOrder, s.BaseID, s.BaseChangeCount})
      core::writeIntToStream(value, stream);
  }
  core::writeBoolToStream(false, stream);
}

TAttributeUpdateStream ReadAttributeUpdateStream(platform::TStream& stream, size_t MaxEntries) {
  const int32_t V = core::StructureVersionOf(stream);
  TAttributeUpdateStream content;
  try {
    while (ReadMarker(stream)) {
      CheckRoom(content.updates.size(), MaxEntries, "updates");
      TAttributeUpdateEntry u;
      u.FieldTypeID = core::ReadIntFromStream(stream);
      u.TblID = core::ReadIntFromStream(stream);
      u.SetID = core::ReadIntFromStream(stream);
      u.AttrID = core::ReadIntFromStream(stream);
      u.FieldID = core::ReadIntFromStream(stream);
      u.Null = core::ReadBoolFromStream(stream);
      u.Value = core::ReadVariantFromStream(stream);
      // Fields the stream's version lacks keep what the entry's default construction gave them.
      if (V >= kUpdateBaseVersion) {
        u.BaseID = core::ReadIntFromStream(stream);
        u.BaseChangeCount = core::ReadIntFromStream(stream);
      }
      if (V >= kUpdateRequestsVersion) {
        u.IsRequest = core::ReadBoolFromStream(stream);
        u.IsApprove = core::ReadBoolFromStream(stream);
        u.IsReject = core::ReadBoolFromStream(stream);
        u.Note = core::ReadStringFromStream(stream);
        u.OriginalValue = core::ReadVariantFromStream(stream);
      }
      content.updates.push_back(std::move(u));
    }
    if (V < kUpdateRequestsVersion) return content;
    while (ReadMarker(stream)) {
      // The limit applies to each list separately, so a stream may hold MaxEntries updates and as
      // many sort orders.
      CheckRoom(content.sortOrders.size(), MaxEntries, "sort orders");
      TAttributeSortOrderEntry s;
      // The order of these pointers is the stream order and must match the writer's list of
      // values.
      for (int32_t* field : {&s.TblID, &s.OwnerID, &s.SetID, &s.AttrID, &s.SortOrder, &s.BaseID,
                             &s.BaseChangeCount})
        *field = core::ReadIntFromStream(stream);
      content.sortOrders.push_back(s);
    }
  } catch (const platform::EReadError& e) {
    throw EMessageFormatError(std::string("Malformed attribute update stream: ") + e.what());
  }
  return content;
}

}  // namespace kov::protocol
