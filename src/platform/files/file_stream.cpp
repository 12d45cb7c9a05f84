/*
 * Presents a FileHandle as a TStream, turning failures to open, seek or resize into exceptions.
 * Read and Write pass on the handle's count, so a failure there shows only as a short count.
 */
#include "platform/files/file_stream.h"

namespace kov::platform {

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : fileName_(fileName), file_(fileName, mode) {
  if (file_.IsOpen()) return;
  if (mode >= fmCreate)
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + file_.ErrorText());
  throw EFOpenError("Cannot open file \"" + fileName + "\". " + file_.ErrorText());
}

int64_t TFileStream::Read(void* buffer, int64_t count) { return file_.Read(buffer, count); }

int64_t TFileStream::Write(const void* buffer, int64_t count) { return file_.Write(buffer, count); }

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t result = file_.Seek(offset, origin);
  if (result < 0) throw EStreamError("Invalid stream position");
  return result;
}

int64_t TFileStream::Size() {
  const int64_t size = file_.Size();
  return size >= 0 ? size : TStream::Size();
}

void TFileStream::SetSize(int64_t size) {
  if (size < 0 || !file_.Truncate(size))
    throw EStreamError("Cannot set the size of \"" + fileName_ + "\"");
  // Shrinking a file does not move the position: at 100 with a new size of 40 it would stay past
  // the end, and the next write would leave a gap.
  if (Position() > size) SetPosition(size);
}

}  // namespace kov::platform
