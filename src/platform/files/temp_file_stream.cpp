/*
 * Keeps stream contents in an unnamed temporary file. The constructor opens the file and the
 * descriptor then lives until the destructor closes it. The stream keeps its own offset in
 * position_, which Read and Write pass to pread and pwrite, so the kernel's file offset plays no
 * part. Size asks the file itself each time.
 */
#include "platform/files/temp_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kov::platform {

namespace {

// An empty TMPDIR counts as unset.
std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace

TTempFileStream::TTempFileStream() {
  const std::string folder = TempFolder();
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // EISDIR is what a kernel that doesn't know O_TMPFILE answers for a folder opened for writing.
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, removed at once.
    std::string name = folder + "/kovani-XXXXXX";
    // mkostemp writes the chosen name over the X's, and unlink needs that name.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0)
    throw EFCreateError("Cannot create file \"" + folder + "\". " + std::strerror(errno));
}

TTempFileStream::~TTempFileStream() { ::close(fd_); }

int64_t TTempFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done,
                              static_cast<size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(std::string("Temporary file read error: ") + std::strerror(errno));
    // End of file: the caller gets fewer bytes than asked, or 0.
    if (n == 0) break;
    done += n;
  }
  // Moved only after the loop, so a read that raises leaves the position alone.
  position_ += done;
  return done;
}

int64_t TTempFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done,
                               static_cast<size_t>(count - done), position_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw EWriteError(std::string("Temporary file write error: ") + std::strerror(errno));
    done += n;
  }
  position_ += done;
  return done;
}

int64_t TTempFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = Size();
  // With 100 bytes, -10 from soEnd gives 90; -101 raises. Going past the end is allowed.
  if (base + offset < 0) throw EStreamError("Seek before the start of the stream");
  position_ = base + offset;
  return position_;
}

int64_t TTempFileStream::Size() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0)
    throw EReadError(std::string("Temporary file read error: ") + std::strerror(errno));
  return info.st_size;
}

void TTempFileStream::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(fd_, size) != 0)
    throw EWriteError(std::string("Temporary file write error: ") + std::strerror(errno));
  // Shrinking to 40 with the position at 100 moves it to 40; growing leaves it.
  if (position_ > size) position_ = size;
}

}  // namespace kov::platform
