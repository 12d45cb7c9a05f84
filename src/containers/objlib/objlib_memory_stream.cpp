/*
 * Keeps a byte buffer and one position shared by reading, writing and seeking. Reads stop at the
 * end of the buffer, while writes overwrite in place and grow it when they run past the end.
 */
#include "containers/objlib/objlib_memory_stream.h"

#include <algorithm>
#include <cstring>

namespace kov::containers {

KOV_OBJLIB_DEFINE_CLASS(TMemoryStream, TObject)

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = Size();
  // Without the position test, a position past the end would give a negative length to copy.
  if (Count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(Count, size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = FPosition + Count;
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == TSeekOrigin::soCurrent) base = FPosition;
  if (Origin == TSeekOrigin::soEnd) base = Size();
  // With 10 bytes, offset -4 from soEnd gives 6. A negative target throws before the position
  // changes.
  const int64_t target = base + Offset;
  if (target < 0) throw platform::EStreamError("Invalid stream position");
  FPosition = target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw platform::EStreamError("Invalid stream size");
  FData.resize(static_cast<size_t>(NewSize));
  FPosition = std::min(FPosition, NewSize);
}

void TMemoryStream::Reserve(int64_t size) {
  // Changes capacity only; Size and the position stay the same.
  if (size > static_cast<int64_t>(FData.capacity())) FData.reserve(static_cast<size_t>(size));
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

}  // namespace kov::containers
