#include "core/ini/ini_file_snapshot.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <unordered_map>

#include "core/ini/ini_file_text.h"

namespace kov::core {

TFileStamp TFileStamp::Of(const std::string& path) {
  struct stat info {};
  TFileStamp stamp;
  if (::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  stamp.changedNs = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
  return stamp;
}

std::string TIniSnapshot::ValueKey(const std::string& section, const std::string& key) {
  // Names compare ignoring the case of ASCII letters.
  std::string folded;
  folded.reserve(section.size() + key.size() + 1);
  for (const std::string* part : {&section, &key}) {
    for (char c : *part) folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    folded += '\0';
  }
  return folded;
}

const std::string* TIniSnapshot::Find(const std::string& section, const std::string& key) const {
  const auto it = values.find(ValueKey(section, key));
  return it == values.end() ? nullptr : &it->second;
}

namespace {

// Longer than any file system's clock tick for file times.
constexpr long long kSettleNs = 100'000'000;

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string FolderOf(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fileName.substr(0, slash);
}

// One file name's latest snapshot.
class TSnapshotSlot {
 public:
  explicit TSnapshotSlot(std::string fileName) : fileName_(std::move(fileName)) {}

  std::shared_ptr<const TIniSnapshot> Current(std::mutex& parseLock) {
    std::shared_ptr<const TIniSnapshot> last = last_.load(std::memory_order_acquire);
    if (last && StillCurrent(*last)) return last;
    std::lock_guard guard(parseLock);
    last = Parse();
    // Stored under the lock: a write that forgets the snapshot cannot be
    // overtaken by a parse of the file from before it.
    last_.store(last, std::memory_order_release);
    return last;
  }

  void Forget() { last_.store(nullptr, std::memory_order_release); }

 private:
  bool StillCurrent(const TIniSnapshot& snapshot) const {
    if (!snapshot.settled) return false;
    // A missing exact name resolves by letter case among the folder's
    // entries: a file created, renamed or removed there changes the folder.
    // A folder that cannot be stamped is never trusted.
    // No file of any letter case appears in an unchanged folder.
    if (!snapshot.exactName) {
      if (!snapshot.folder.exists || TFileStamp::Of(FolderOf(fileName_)) != snapshot.folder)
        return false;
      if (!snapshot.file.exists) return true;
    }
    return TFileStamp::Of(snapshot.path) == snapshot.file;
  }

  std::shared_ptr<const TIniSnapshot> Parse() const {
    auto snapshot = std::make_shared<TIniSnapshot>();
    const long long now = NowNs();
    // Stamped before reading: a change while the file is read makes the
    // next read parse it again.
    snapshot->file = TFileStamp::Of(fileName_);
    snapshot->exactName = snapshot->file.exists;
    if (snapshot->exactName) {
      snapshot->path = fileName_;
    } else {
      snapshot->folder = TFileStamp::Of(FolderOf(fileName_));
      snapshot->path = FindFileNoCase(fileName_);
      snapshot->file = TFileStamp::Of(snapshot->path);
    }
    snapshot->lines = std::make_unique<TCommentableMemIni>(snapshot->path, true);
    snapshot->lines->ForEachReadableKey(
        [&values = snapshot->values](const std::string& section, const std::string& key,
                                     const std::string& value) {
          // The first key of a name is the one a read finds.
          values.emplace(TIniSnapshot::ValueKey(section, key), TCommentableMemIni::Unquote(value));
        });
    const auto settledAt = [now](const TFileStamp& stamp) {
      return !stamp.exists || (stamp.modifiedNs < now - kSettleNs && stamp.changedNs < now - kSettleNs);
    };
    snapshot->settled = settledAt(snapshot->file) && (snapshot->exactName || settledAt(snapshot->folder));
    return snapshot;
  }

  const std::string fileName_;
  std::atomic<std::shared_ptr<const TIniSnapshot>> last_;
};

// Every file name read so far. Slots live as long as the process, so a
// thread keeps the addresses it has looked up and finds them again without
// the registry's lock.
class TSnapshotRegistry {
 public:
  TSnapshotSlot& Slot(const std::string& fileName) {
    thread_local std::unordered_map<std::string, TSnapshotSlot*> known;
    if (const auto it = known.find(fileName); it != known.end()) return *it->second;
    TSnapshotSlot* slot = Find(fileName);
    known.emplace(fileName, slot);
    return *slot;
  }

 private:
  TSnapshotSlot* Find(const std::string& fileName) {
    {
      std::shared_lock read(lock_);
      if (const auto it = slots_.find(fileName); it != slots_.end()) return it->second.get();
    }
    std::unique_lock write(lock_);
    std::unique_ptr<TSnapshotSlot>& slot = slots_[fileName];
    if (!slot) slot = std::make_unique<TSnapshotSlot>(fileName);
    return slot.get();
  }

  std::shared_mutex lock_;
  std::unordered_map<std::string, std::unique_ptr<TSnapshotSlot>> slots_;
};

TSnapshotRegistry& SnapshotRegistry() {
  // Never destroyed: threads may read settings while the process ends.
  static TSnapshotRegistry* registry = new TSnapshotRegistry;
  return *registry;
}

}  // namespace

std::shared_ptr<const TIniSnapshot> IniFileSnapshot(const std::string& fileName,
                                                    std::mutex& parseLock) {
  return SnapshotRegistry().Slot(fileName).Current(parseLock);
}

std::mutex& IniFileWriteLock() {
  static std::mutex lock;
  return lock;
}

void ForgetIniFileSnapshot(const std::string& fileName) { SnapshotRegistry().Slot(fileName).Forget(); }

}  // namespace kov::core
