#pragma once

// Files as the streams and the settings writers use them: the 16-bit
// file-open modes, an owning handle whose reads and writes run to completion
// (a signal does not cut them short), and the durable replacement of a whole
// file. Not thread-safe: one thread at a time per handle.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/stream.h"

namespace kov::platform {

// File-open modes: one of the creation or access modes, optionally or-ed with
// a sharing flag (sharing flags are accepted and have no effect here).
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;  // create, or empty an existing file; read and write

class FileHandle {
 public:
  FileHandle() = default;
  // Opens the file in a file-open mode. On failure the handle is not open and
  // Error() holds the system's error number. A folder is refused in every
  // mode (EISDIR): none of the callers can read one as a file.
  FileHandle(const std::string& fileName, uint16_t mode, int permissions = 0666);
  ~FileHandle() { Close(); }
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The system's error number of the last call that failed; 0 when none has.
  int Error() const { return error_; }
  std::string ErrorText() const;

  // Both run until `count` bytes are moved, the file ends (reading) or the
  // system refuses; they answer the count moved.
  int64_t Read(void* buffer, int64_t count);
  int64_t Write(const void* buffer, int64_t count);
  // Answers the new position, or -1.
  int64_t Seek(int64_t offset, TSeekOrigin origin);
  // Answers the file's size, or -1.
  int64_t Size();
  bool Truncate(int64_t size);
  // Forces what was written to the disk.
  bool Sync();
  // False when the system reports a failure on closing (a delayed write error).
  bool Close();

 private:
  bool Fail();
  template <class Byte, class Call>
  int64_t Repeat(Byte* data, int64_t count, Call call);

  int fd_ = -1;
  int error_ = 0;
};

// Replaces `fileName` by `bytes` so that the file is always either the old
// one or the complete new one: the bytes go to `tempName`, are forced to the
// disk, and the temporary is renamed over the file. `beforeReplace`, when
// given, runs just before the rename (a caller keeps a backup copy there).
// New files get the permissions 0644 less the umask. A failure raises
// EWriteError "Unable to write to <name>: <reason>", naming the temporary when
// writing it failed and the file when the rename did.
void WriteFileDurably(const std::string& fileName, std::string_view bytes,
                      const std::string& tempName,
                      const std::function<void()>& beforeReplace = nullptr);

}  // namespace kov::platform
