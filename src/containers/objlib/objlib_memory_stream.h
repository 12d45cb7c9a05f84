#pragma once

// The memory stream: a byte stream over a growable buffer, and also an object
// of the object library (the object stream stores it as a length and its
// bytes). It is the one memory stream of every layer. Not thread-safe: one
// thread at a time.

#include <cstdint>
#include <vector>

#include "containers/objlib/objlib_object.h"
#include "platform/stream.h"

namespace kov::containers {

using platform::TSeekOrigin;
using platform::TStream;

class TMemoryStream : public TObject, public TStream {
  KOV_OBJLIB_CLASS()
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : FData(std::move(bytes)) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // A position beyond the end is allowed; a write there fills the gap with zeros.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  // New bytes are zero; the position is kept within the new size.
  void SetSize(int64_t NewSize) override;
  void Reserve(int64_t size) override;
  void Clear();

  // The next `count` bytes in place, the position moved past them; null,
  // the position kept, when fewer remain. Decoders that read many small
  // values from one memory stream take them so, without a virtual call a
  // value; a short read stays theirs to report through Read.
  const uint8_t* TakeBytes(int64_t count) {
    const auto size = static_cast<int64_t>(FData.size());
    if (count < 0 || FPosition > size - count) return nullptr;
    const uint8_t* bytes = FData.data() + FPosition;
    FPosition += count;
    return bytes;
  }

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

}  // namespace kov::containers
