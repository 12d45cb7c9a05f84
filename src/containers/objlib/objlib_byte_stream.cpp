/*
 * Implements byte streams over a growable memory buffer and over a POSIX file descriptor. Each
 * keeps a single position that Read and Write share and advance, so reading back what was just
 * written needs SetPosition first. Short transfers show up in the returned count, while a file
 * that cannot be opened throws EFileOpenError.
 */
#include "containers/objlib/objlib_byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kov::containers {

KOV_OBJLIB_DEFINE_CLASS(TMemoryStream, TObject)

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  // A position past the end makes the difference negative, and the clamp to 0 then leaves the
  // position alone. With 10 bytes, position 8 and Count 5, n is 2.
  const int64_t n = std::max<int64_t>(0, std::min(Count, Size() - FPosition));
  if (n > 0) std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = FPosition + Count;
  // Growing also zero-fills any gap between the old end and a position set beyond it.
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
  FPosition = std::min(FPosition, Size());
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

FileByteStream::FileByteStream(const std::string& FileName, uint16_t Mode) {
  int flags;
  // Must precede the mask below, which would reduce fmCreate to 0 and open read-only. A sharing
  // flag keeps the value in range, as in 0xFF20.
  if (Mode >= fmCreate) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (Mode & 0x0003) {
      case fmOpenWrite:
        flags = O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags = O_RDWR;
        break;
      default:
        flags = O_RDONLY;
        break;
    }
  }
  fd_ = ::open(FileName.c_str(), flags | O_CLOEXEC, 0666);
  if (fd_ < 0) throw EFileOpenError(FileName, std::strerror(errno));
}

FileByteStream::~FileByteStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t FileByteStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<char*>(Buffer);
  // One read may deliver less than asked, so this repeats until Count, end of file or an error;
  // bytes read before an error still count.
  while (done < Count) {
    const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t FileByteStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  const auto* p = static_cast<const char*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t FileByteStream::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return st.st_size;
}

int64_t FileByteStream::Position() const {
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  return pos < 0 ? 0 : pos;
}

void FileByteStream::SetPosition(int64_t Pos) { ::lseek(fd_, std::max<int64_t>(0, Pos), SEEK_SET); }

}  // namespace kov::containers
