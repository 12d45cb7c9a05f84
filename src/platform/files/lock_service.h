#pragma once

#include <cstdint>
#include <string>

// Locks shared between processes: named locks (a lock file per name in the
// lock folder, held with flock) and exclusive holds on shared files. A lock
// whose holder died is free again, as the kernel drops its flock.
namespace kov::platform {

// The folder of the named locks' files: set at start-up; by default
// $XDG_RUNTIME_DIR/kovani-locks, else /tmp/kovani-locks-<uid>. Created on
// first use with access for the owner only.
void SetLockFolder(const std::string& folder);
std::string LockFolder();

// Takes the named lock, waiting at most timeoutMs. Re-entrant for the thread
// that holds it (each acquisition is matched by one release); other threads
// of this process and other processes wait. False when the time ran out.
// Raises kov::Exception with the system's message when the lock file cannot
// be used.
bool AcquireNamedLock(const std::string& name, uint32_t timeoutMs);
// Gives back one acquisition of the calling thread; false when the thread
// holds none.
bool ReleaseNamedLock(const std::string& name);

// An exclusive hold on an existing file, which keeps out every other process
// that asks for one on the same file (also across a shared file system that
// supports flock).
// Not thread-safe: one thread at a time.
class ExclusiveFileHold {
 public:
  ExclusiveFileHold() = default;
  ~ExclusiveFileHold() { Close(); }
  ExclusiveFileHold(const ExclusiveFileHold&) = delete;
  ExclusiveFileHold& operator=(const ExclusiveFileHold&) = delete;

  // Opens the file for reading and takes the hold without waiting; false when
  // the file cannot be opened or another holder has it.
  bool TryOpen(const std::string& fileName);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kov::platform
