/*
 * Turns whatever is written to a stream into a running hash and a byte count.
 */
#include "core/stream/structure_hash.h"

#include "containers/handlers.h"
#include "core/stream/value_encoding.h"

namespace kov::core {

int64_t THashStream::Write(const void* Buffer, int64_t Count) {
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  for (int64_t left = Count; left > 0;) {
    // Each HashBuffer call gets a length that fits 32 bits, and the previous hash as its start, so
    // the chunks continue one hash.
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX));
    fHashVal = containers::HashBuffer(bytes, chunk, fHashVal);
    bytes += chunk;
    left -= chunk;
  }
  if (Count > 0) written_ += Count;
  return Count;
}

int64_t THashStream::Read(void*, int64_t) { throw EAbstractError(); }

int64_t THashStream::Seek(int64_t, TSeekOrigin) { return written_; }

void THashStream::WriteString(const std::string& value) {
  // Calling writeStringToStream here would come back to this method through StringStreamer without
  // end.
  InternalwriteStringToStream(value, *this);
}

std::string THashStream::ReadString() { return InternalReadStringFromStream(*this); }

}  // namespace kov::core
