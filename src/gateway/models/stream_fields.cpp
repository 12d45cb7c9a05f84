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
  if (count < 0 || static_cast<int64_t>(count) * AMinBytesEach > BytesLeft(AStream))
    throw core::EStreamEncodingError("Stream holds a damaged object count");
  return count;
}

}  // namespace kov::gateway
