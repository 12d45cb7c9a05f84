#pragma once

// What the schema load reads from script files, as a digest: the lines of
// the string-override and calculated-fields files (or that one is
// missing), of the files they pull in with USE, and the names in the
// folders USE lines search. A file or folder is read again only when its
// identity (inode, size, change times) differs from when it was last read,
// or when it changed so lately that a later change could leave its times
// as they are; otherwise the digest of its last reading stands in.
// Thread-safe.

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "platform/mutex.h"

namespace kov::appserver {

class TScriptFilesWatch {
 public:
  // The digest of the files, in order, with every file learned as pulled
  // in and the folders that USE lines search.
  std::string Fingerprint(const std::vector<std::string>& files);
  // The files a schema load read (its record of them): those other than
  // the named ones were pulled in with USE and count from now on, as do
  // the folders its USE lines searched.
  void LearnReadFiles(const std::vector<std::string>& read, const std::vector<std::string>& named,
                      const std::vector<std::string>& searched);

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& other) const;
  };
  struct Reading {
    Identity identity;
    std::string digest;
    // The file has a USE line: its folder's names count.
    bool includes = false;
  };
  Reading FileReading(const std::string& name);
  std::string FolderDigest(const std::string& folder);
  // Whether a reading of this identity, looked at then, may stand in for
  // the next reads.
  static bool Settled(const Identity& identity, const timespec& looked);
  static timespec Now();

  platform::Mutex lock_;
  std::map<std::string, Reading> files_ GUARDED_BY(lock_);
  std::map<std::string, Reading> folders_ GUARDED_BY(lock_);
  std::vector<std::string> pulledIn_ GUARDED_BY(lock_);
  std::vector<std::string> searched_ GUARDED_BY(lock_);
};

}  // namespace kov::appserver
