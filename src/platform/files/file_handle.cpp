#include "platform/files/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kov::platform {

namespace {

int OpenFlags(uint16_t mode) {
  if (mode >= fmCreate) return O_RDWR | O_CREAT | O_TRUNC;
  switch (mode & 0x0003) {
    case fmOpenWrite:
      return O_WRONLY;
    case fmOpenReadWrite:
      return O_RDWR;
    default:
      return O_RDONLY;
  }
}

std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fileName.substr(0, slash);
}

// A rename is on the disk only once its folder is; file systems that cannot
// sync a folder still keep the rename, so a failure here is not reported.
void SyncFolderOf(const std::string& fileName) {
  const int fd = ::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Repeats a read or write until `count` bytes have moved, the call moves none
// (end of file) or fails; a call that a signal interrupts is made again.
template <class Byte, class Call>
int64_t FileHandle::Repeat(Byte* data, int64_t count, Call call) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = call(fd_, data + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail();
    if (n <= 0) break;
    done += n;
  }
  return done;
}

FileHandle::FileHandle(const std::string& fileName, uint16_t mode, int permissions) {
  fd_ = ::open(fileName.c_str(), OpenFlags(mode) | O_CLOEXEC, static_cast<mode_t>(permissions));
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // Only the write modes fail on a folder by themselves.
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    error_ = EISDIR;
  }
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
  }
  return *this;
}

std::string FileHandle::ErrorText() const { return std::strerror(error_); }

bool FileHandle::Fail() {
  error_ = errno;
  return false;
}

int64_t FileHandle::Read(void* buffer, int64_t count) {
  return Repeat(static_cast<uint8_t*>(buffer), count, &::read);
}

int64_t FileHandle::Write(const void* buffer, int64_t count) {
  return Repeat(static_cast<const uint8_t*>(buffer), count, &::write);
}

int64_t FileHandle::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (result < 0) Fail();
  return result;
}

int64_t FileHandle::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Fail();
    return -1;
  }
  return st.st_size;
}

bool FileHandle::Truncate(int64_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 || Fail();
}

bool FileHandle::Sync() { return ::fsync(fd_) == 0 || Fail(); }

bool FileHandle::Close() {
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  // The descriptor is released even when close reports an error, so it is
  // never retried (retrying could close a descriptor another thread reused).
  return ::close(fd) == 0 || Fail();
}

void WriteFileDurably(const std::string& fileName, std::string_view bytes,
                      const std::string& tempName, const std::function<void()>& beforeReplace) {
  FileHandle temp(tempName, fmCreate, 0644);
  const auto size = static_cast<int64_t>(bytes.size());
  if (!temp.IsOpen() || temp.Write(bytes.data(), size) != size || !temp.Sync() || !temp.Close())
    throw EWriteError("Unable to write to " + tempName + ": " + temp.ErrorText());
  if (beforeReplace) beforeReplace();
  if (std::rename(tempName.c_str(), fileName.c_str()) != 0)
    throw EWriteError("Unable to write to " + fileName + ": " + std::strerror(errno));
  SyncFolderOf(fileName);
}

}  // namespace kov::platform
