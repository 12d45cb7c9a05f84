#pragma once

// The demonstration database templates the server tests copy. Writing one
// runs the whole schema and seed script, and a run starts the same program
// many times (its shards, a run repeated), so one template per creation day
// is shared by every process of one build of the program: it is kept in a
// folder of the user's own under the temporary folder, named by what makes
// two templates the same, written once under a lock while the other
// processes wait, and never changed once it is there.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "appserver/demo/demo_database.h"

namespace kov::appserver::demo_test {

// The templates' times are the file system's, never the process's clock. A
// test run under a faked clock (faketime, a preloaded library) has the C
// library's clock calls, its stat family and the "now" that utimensat and
// futimens write rewritten to the faked time: a template it marked as used
// would carry the faked day into the file, where every other process reads
// it, and a file it compared with its clock could look years old (or, its
// stat faked, a program file could look newly written at each start). What
// the kernel stamps at a write, and the statx system call made directly,
// are not rewritten.

// The file's status as the kernel keeps it (links followed); false when it
// cannot be read.
inline bool FileSystemStatus(const std::string& path, struct statx& status) {
  return ::syscall(SYS_statx, AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS, &status) == 0;
}

inline bool FileSystemModified(const std::string& path, struct statx_timestamp& modified) {
  struct statx status {};
  if (!FileSystemStatus(path, status)) return false;
  modified = status.stx_mtime;
  return true;
}

// The file system's now: the time the kernel stamps on the folder's clock
// file when one byte is written there. False when it cannot be written.
inline bool FileSystemNow(const std::filesystem::path& folder, struct statx_timestamp& now) {
  const std::string clock = (folder / "file_system_clock").string();
  const int fd = ::open(clock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, "\n", 1, 0) == 1;
  ::close(fd);
  return written && FileSystemModified(clock, now);
}

inline int64_t SecondsBetween(const struct statx_timestamp& from, const struct statx_timestamp& to) {
  return to.tv_sec - from.tv_sec;
}

// Marks the template as used now, on the file system's clock; false when
// it is not there (or the clock cannot be read).
inline bool MarkDemoTemplateUsed(const std::filesystem::path& folder, const std::string& file) {
  struct statx_timestamp now {};
  if (!FileSystemNow(folder, now)) return false;
  const struct timespec times[2] = {{now.tv_sec, static_cast<long>(now.tv_nsec)},
                                    {now.tv_sec, static_cast<long>(now.tv_nsec)}};
  return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

inline uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The template's name: a hash of the schema and seed scripts, the SQLite
// library that runs them, and the program file (its identity and time of
// writing), which holds the code that writes the template; then the day.
// A rebuilt program or a changed script makes a new name, so a template is
// only ever read by a program that would write the same file.
inline std::string DemoTemplateName(int32_t createdOn) {
  struct statx program {};
  if (!FileSystemStatus("/proc/self/exe", program))
    throw EDemoDatabaseError(std::string("Cannot identify the test program: ") +
                             std::strerror(errno));
  uint64_t hash = 14695981039346656037ull;
  hash = Fnv1a(hash, DemoSchemaSql());
  hash = Fnv1a(hash, DemoSeedSql());
  hash = Fnv1a(hash, ::sqlite3_sourceid());
  for (const uint64_t part : {static_cast<uint64_t>(program.stx_dev_major),
                              static_cast<uint64_t>(program.stx_dev_minor),
                              static_cast<uint64_t>(program.stx_ino),
                              static_cast<uint64_t>(program.stx_size),
                              static_cast<uint64_t>(program.stx_mtime.tv_sec),
                              static_cast<uint64_t>(program.stx_mtime.tv_nsec)})
    hash = Fnv1a(hash, std::string_view(reinterpret_cast<const char*>(&part), sizeof part));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("demo_") + hex + "_" + std::to_string(createdOn) + ".db";
}

// The user's own template folder; one that another user could write to is
// refused, since its files would be copied as trusted.
inline std::filesystem::path DemoTemplateFolder() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kov_demo_templates_" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EDemoDatabaseError("Cannot create " + folder.string() + ": " + std::strerror(errno));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::getuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw EDemoDatabaseError("The template folder " + folder.string() +
                             " is not a folder of this user's own");
  return folder;
}

// Removes what earlier builds left: files not used for two days on the
// file system's clock (a template is marked each time a process takes
// it). Nothing goes when that clock cannot be read.
inline void RemoveOldDemoTemplates(const std::filesystem::path& folder) {
  constexpr int64_t kUnused = 48 * 3600;
  struct statx_timestamp now {};
  if (!FileSystemNow(folder, now)) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    struct statx_timestamp modified {};
    std::error_code ignored;
    if (FileSystemModified(entry.path().string(), modified) &&
        SecondsBetween(modified, now) > kUnused)
      std::filesystem::remove(entry.path(), ignored);
  }
}

// An exclusive lock on a file, held while it lives.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw EDemoDatabaseError("Cannot open " + path + ": " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd_);
      throw EDemoDatabaseError("Cannot lock " + path + ": " + std::strerror(error));
    }
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Whether the template is whole: an SQLite file whose header's page count
// times page size is the file's size. A template cut short after it was
// written (a full disk, a crash before it reached the disk) fails this.
inline bool DemoTemplateIsWhole(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  uint8_t header[100];
  struct stat info {};
  const bool headerRead = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  ::close(fd);
  if (!headerRead || std::memcmp(header, "SQLite format 3", 16) != 0) return false;
  const auto bigEndian = [&](size_t at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = (value << 8) | header[at + i];
    return value;
  };
  const uint64_t pageSize = bigEndian(16, 2) == 1 ? 65536 : bigEndian(16, 2);
  const uint64_t pageCount = bigEndian(28, 4);
  return pageSize >= 512 && pageCount > 0 &&
         pageSize * pageCount == static_cast<uint64_t>(info.st_size);
}

// The path of the shared template for the day, written first when no
// process has written it yet, or written again when the one there is not
// whole (checked each time a process takes it). CreateDemoDatabase makes
// the file appear only when complete and on disk and never writes over
// one, so a reader never sees a partial template even when the lock is not
// shared (a lock file removed as old by another process meanwhile).
inline std::string SharedDemoTemplate(int32_t createdOn) {
  const std::filesystem::path folder = DemoTemplateFolder();
  const std::string name = DemoTemplateName(createdOn);
  const std::string file = (folder / name).string();
  if (MarkDemoTemplateUsed(folder, file) && DemoTemplateIsWhole(file)) return file;
  FileLock lock((folder / (name + ".lock")).string());
  if (::access(file.c_str(), F_OK) == 0) {
    if (DemoTemplateIsWhole(file)) return file;
    // Processes that copy it now read what they opened; the next to look
    // waits on the lock for the new one.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
      throw EDemoDatabaseError("Cannot remove the damaged template " + file + ": " +
                               std::strerror(errno));
  }
  RemoveOldDemoTemplates(folder);
  try {
    CreateDemoDatabase(file, createdOn);
  } catch (const EDemoDatabaseError&) {
    if (::access(file.c_str(), F_OK) != 0) throw;
  }
  return file;
}

}  // namespace kov::appserver::demo_test
