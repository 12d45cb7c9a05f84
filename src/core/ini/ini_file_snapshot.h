#pragma once

// The parsed settings files of the process, each parsed again only when it
// has changed on disk, so that reading a setting costs a stat call or two
// instead of reading and parsing the whole file.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/ini/mem_ini_commentable.h"

namespace kov::core {

// What tells one state of a file (or folder) from another: its identity,
// size and both times to the nanosecond. `exists` false for a missing one.
struct TFileStamp {
  bool exists = false;
  unsigned long long device = 0, inode = 0;
  long long size = 0;
  long long modifiedNs = 0, changedNs = 0;
  bool operator==(const TFileStamp&) const = default;
  static TFileStamp Of(const std::string& path);
};

// The lines of a settings file as parsed at one moment, with the stamps that
// say whether the file is still the same. Only read operations are ever
// called on `lines`, so threads share a snapshot without a lock.
struct TIniSnapshot {
  std::string path;        // the file the name resolved to (any letter case)
  bool exactName = false;  // the name as given exists as such
  TFileStamp folder;       // the name's folder, when the exact name is missing
  TFileStamp file;
  // False when the file or folder changed just before the parse: file times
  // move in clock ticks of some milliseconds, so a second change in the same
  // tick would leave the stamp as it is. Such a snapshot serves no later read.
  bool settled = false;
  std::unique_ptr<TCommentableMemIni> lines;
  // The value TryReadString gives for each section and key, unquoted,
  // keyed by ValueKey.
  std::unordered_map<std::string, std::string> values;

  static std::string ValueKey(const std::string& section, const std::string& key);
  // The value of the key, or null when the section or key is missing.
  const std::string* Find(const std::string& section, const std::string& key) const;
};

// The file named fileName (normalised, "/" separators) as it is now: the
// last snapshot while neither the file nor, for a name that exists only in
// another letter case or not at all, its folder has changed; otherwise a new
// parse under parseLock, the lock this process's file writes hold, so a
// parse never sees one of them half done. Reading an unchanged file takes
// no lock. EFOpenError when the file exists but cannot be read.
// Thread-safe.
std::shared_ptr<const TIniSnapshot> IniFileSnapshot(const std::string& fileName,
                                                    std::mutex& parseLock);
// The lock this process's writes to settings files hold, and the parses that
// must not see one of them half done.
std::mutex& IniFileWriteLock();
// After a write of this process, under the write lock: the next read parses
// again even if the file's stamp did not move.
void ForgetIniFileSnapshot(const std::string& fileName);

}  // namespace kov::core
