/*
 * Carries stored objects between portal and servant as IDs and property-value arrays, each Read
 * taking the fields in the order its Write puts them. The single-object messages are a fixed row
 * of fields. The messages for several objects begin with a count, which is held against the bytes
 * that can still follow before the lists are sized by it.
 */
#include "protocol/commands/dos_passer_codec.h"

#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"

namespace kov::protocol {

void TLoadObjectRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(objectID, stream);
}

void TLoadObjectRequest::Read(TCommandStream& stream) {
  objectID = core::ReadIntFromStream(stream);
}

void TLoadObjectReply::Write(TCommandStream& stream) const {
  core::writePVAToStream(values, stream);
}

void TLoadObjectReply::Read(TCommandStream& stream) { values = core::readPVAFromStream(stream); }

void TSaveObjectRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(className, stream);
  core::writeIntToStream(objectID, stream);
  core::writeBoolToStream(forceNew, stream);
  core::writePVAToStream(values, stream);
}

void TSaveObjectRequest::Read(TCommandStream& stream) {
  className = core::ReadStringFromStream(stream);
  objectID = core::ReadIntFromStream(stream);
  forceNew = core::ReadBoolFromStream(stream);
  values = core::readPVAFromStream(stream);
}

void TSaveObjectReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(objectID, stream);
}

void TSaveObjectReply::Read(TCommandStream& stream) {
  objectID = core::ReadIntFromStream(stream);
}

void TDeleteObjectRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(objectID, stream);
}

void TDeleteObjectRequest::Read(TCommandStream& stream) {
  objectID = core::ReadIntFromStream(stream);
}

void TLoadObjectsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(static_cast<int32_t>(objectIDs.size()), stream);
  for (int32_t id : objectIDs) core::writeIntToStream(id, stream);
}

void TLoadObjectsRequest::Read(TCommandStream& stream) {
  const int32_t count = core::ReadIntFromStream(stream);
  // Each ID takes 4 bytes, so 12 bytes left hold at most 3 and a count of 4 is refused. A negative
  // count has to be caught here too, since the cast below would turn it into a huge size.
  if (count < 0 || count > BytesLeft(stream) / kIDBytes)
    throw EServantInput("The object count " + std::to_string(count) +
                        " does not fit the request");
  objectIDs.resize(static_cast<size_t>(count));
  for (int32_t& id : objectIDs) id = core::ReadIntFromStream(stream);
}

void TLoadObjectsReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(static_cast<int32_t>(objects.size()), stream);
  for (const TObject& object : objects) {
    core::writeIntToStream(object.objectID, stream);
    core::writePVAToStream(object.values, stream);
  }
}

void TLoadObjectsReply::Read(TCommandStream& stream) {
  // The smallest entry is 8 bytes, an ID and the count of an empty property-value array, and is
  // what the reply's count is measured by.
  const int32_t count = ReadReplyCount(stream, kMinLoadedObjectBytes, "object");
  objects.clear();
  objects.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    // Filled in place, which spares copying the array; the reference is used only until the next
    // entry is added.
    TObject& object = objects.emplace_back();
    object.objectID = core::ReadIntFromStream(stream);
    object.values = core::readPVAFromStream(stream);
  }
}

}  // namespace kov::protocol
