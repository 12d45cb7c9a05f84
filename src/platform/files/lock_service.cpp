/*
 * Provides named locks that exclude other threads and other processes, and an exclusive hold on a
 * single file. A table under one mutex records the owning thread and nesting count per name; the
 * first acquisition backs the entry with an flock and the last release drops both.
 * ExclusiveFileHold works on its own descriptor without the table.
 */
#include "platform/files/lock_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/exception.h"

namespace kov::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Who in this process holds which named lock. The flock is taken once per
// name, by the first owning thread; re-entry only counts.
struct Owner {
  // Can be open while count is 0: an attempt refused by another process keeps it for the next try.
  int fd = -1;
  std::thread::id thread;
  int32_t count = 0;
};

struct LockTable {
  std::mutex mutex;
  std::condition_variable released;
  std::unordered_map<std::string, Owner> owners;
  std::string folder;
  bool folderMade = false;
};

LockTable& Table() {
  static LockTable table;
  return table;
}

std::string DefaultFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::string(runtime) + "/kovani-locks";
  }
  return "/tmp/kovani-locks-" + std::to_string(getuid());
}

// A file name for any lock name: "/" and "%" are escaped; very long names are
// shortened with a stable hash so every process derives the same file.
std::string LockFileName(const std::string& name) {
  std::string file;
  for (char c : name) {
    if (c == '/') {
      file += "%2F";
    } else if (c == '%') {
      // Escaping "%" as well keeps names apart: "a/b" becomes "a%2Fb", while a literal "a%2Fb"
      // becomes "a%252Fb".
      file += "%25";
    } else {
      file += c;
    }
  }
  // A "%" not followed by 2F or 25 cannot come from the escaping, so these names clash with no
  // other.
  if (file.empty() || file == "." || file == "..") file = "%" + file;
  if (file.size() > 200) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "#%016llx", static_cast<unsigned long long>(hash));
    // The hash covers the whole name, so long names that share their first 100 characters still
    // differ. The result is 117 characters before the extension.
    file = file.substr(0, 100) + suffix;
  }
  return file + ".lck";
}

[[noreturn]] void RaiseSystemError(const std::string& what) {
  throw Exception(what + ": " + std::strerror(errno));
}

int OpenLockFile(LockTable& table, const std::string& name) {
  if (table.folder.empty()) table.folder = DefaultFolder();
  if (!table.folderMade) {
    // Another process may have made the folder first, which is fine. Only the last level is
    // created; its parent must exist.
    if (mkdir(table.folder.c_str(), 0700) != 0 && errno != EEXIST) {
      RaiseSystemError("Cannot create lock folder " + table.folder);
    }
    table.folderMade = true;
  }
  const std::string path = table.folder + "/" + LockFileName(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) RaiseSystemError("Cannot open lock file " + path);
  return fd;
}

}  // namespace

void SetLockFolder(const std::string& folder) {
  LockTable& table = Table();
  std::lock_guard guard(table.mutex);
  table.folder = folder;
  table.folderMade = false;
}

std::string LockFolder() {
  LockTable& table = Table();
  std::lock_guard guard(table.mutex);
  return table.folder.empty() ? DefaultFolder() : table.folder;
}

bool AcquireNamedLock(const std::string& name, uint32_t timeoutMs) {
  LockTable& table = Table();
  const auto me = std::this_thread::get_id();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock guard(table.mutex);
  for (;;) {
    // Looked up again on each turn, because a release erases the entry during the wait and an
    // older reference would dangle.
    Owner& owner = table.owners[name];
    if (owner.count > 0 && owner.thread == me) {
      ++owner.count;
      return true;
    }
    if (owner.count == 0) {
      if (owner.fd < 0) owner.fd = OpenLockFile(table, name);
      // Must not block: the table's mutex is held here, so waiting would stall every other named
      // lock in the process and overrun the timeout.
      if (flock(owner.fd, LOCK_EX | LOCK_NB) == 0) {
        owner.thread = me;
        owner.count = 1;
        return true;
      }
      if (errno != EWOULDBLOCK) RaiseSystemError("Cannot lock " + name);
    }
    const auto now = Clock::now();
    // Tested after the attempt, so a timeout of 0 still tries once.
    if (now >= deadline) return false;
    // Another thread of ours is woken at once by a release; another process
    // is polled every 10 ms.
    table.released.wait_for(
        guard, std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
  }
}

bool ReleaseNamedLock(const std::string& name) {
  LockTable& table = Table();
  std::lock_guard guard(table.mutex);
  const auto it = table.owners.find(name);
  if (it == table.owners.end()) return false;
  Owner& owner = it->second;
  if (owner.count == 0 || owner.thread != std::this_thread::get_id()) return false;
  // Three acquisitions by a thread need three releases before the file is unlocked.
  if (--owner.count == 0) {
    flock(owner.fd, LOCK_UN);
    close(owner.fd);
    table.owners.erase(it);
    // Waiters for all names share this condition, so waking just one could pick a thread that
    // wants another lock.
    table.released.notify_all();
  }
  return true;
}

bool ExclusiveFileHold::TryOpen(const std::string& fileName) {
  // Any earlier hold is given up first, even if the new file then cannot be locked.
  Close();
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ExclusiveFileHold::Close() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace kov::platform
