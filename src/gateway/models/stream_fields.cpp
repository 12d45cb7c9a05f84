/*
 * Reads and writes the opening fields of a saved favourite, and guards string and count reads by
 * comparing the bytes left with what must follow. ReadFavListForm takes its strings through that
 * guard and must read the fields in exactly the order WriteFavListForm writes them.
 */
#include "gateway/models/stream_fields.h"

#include "core/stream/value_encoding.h"

namespace kov::gateway {

namespace {

int64_t BytesLeft(core::TStream& AStream) { return AStream.Size() - AStream.Position(); }

}  // namespace

std::string ReadStreamString(core::TStream& AStream) {
  if (BytesLeft(AStream) < 4) throw core::EReadError();
  return core::ReadStringFromStream(AStream);
}

int32_t ReadStreamCount(core::TStream& AStream, int32_t AMinBytesEach) {
  const int32_t count = core::ReadIntFromStream(AStream);
  // Widening to 64 bits keeps a huge count from overflowing the product. With 40 bytes left and 8
  // each, 5 passes and 6 throws, before a caller sizes a vector by it.
  if (count < 0 || static_cast<int64_t>(count) * AMinBytesEach > BytesLeft(AStream))
    throw core::EStreamEncodingError("Stream holds a damaged object count");
  return count;
}

void WriteFavListForm(core::TStream& AStream, const RFavListForm& AForm) {
  core::writeIntToStream(AForm.SavedID, AStream);
  core::writeIntToStream(AForm.ResId, AStream);
  core::writeStringToStream(AForm.Name, AStream);
  core::writeIntToStream(AForm.Segment, AStream);
  core::writeIntToStream(AForm.FavType, AStream);
  core::writeBoolToStream(AForm.Global, AStream);
  core::writeStringToStream(AForm.UserName, AStream);
}

RFavListForm ReadFavListForm(core::TStream& AStream) {
  RFavListForm form;
  form.SavedID = core::ReadIntFromStream(AStream);
  form.ResId = core::ReadIntFromStream(AStream);
  form.Name = ReadStreamString(AStream);
  form.Segment = core::ReadIntFromStream(AStream);
  form.FavType = core::ReadIntFromStream(AStream);
  form.Global = core::ReadBoolFromStream(AStream);
  form.UserName = ReadStreamString(AStream);
  return form;
}

}  // namespace kov::gateway
