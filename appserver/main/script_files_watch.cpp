#include "appserver/main/script_files_watch.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "appserver/main/structure_fingerprint.h"
#include "core/text/ascii_case.h"
#include "core/text/string_utils.h"
#include "core/text/text_file_reader.h"
#include "database/scripts/calc_script_reader.h"

namespace kov::appserver {

namespace {

// File times come from a clock that advances in ticks of a few
// milliseconds: a file changed again within the tick of its last change
// keeps its times. A reading taken once this margin has passed since the
// last change cannot miss a later one.
constexpr int64_t kSettleNanoseconds = 2'000'000'000;

int64_t Nanoseconds(const timespec& at) {
  return static_cast<int64_t>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The folder part of a path, with its final separator, as USE resolves
// patterns against it; empty for none.
std::string FolderOf(const std::string& path) {
  const auto at = std::find_if(path.rbegin(), path.rend(),
                               [](char c) { return c == '/' || c == '\\'; });
  return std::string(path.begin(), at.base());
}

// A line that may be a USE property (any database suffix or "+"): the
// check errs towards yes, which only costs a look at the folder.
bool MayInclude(const std::string& line) {
  const std::string text = core::UpperAscii(std::string(core::Trim(line)));
  return text.starts_with("USE") && text.find('=') != std::string::npos;
}

}  // namespace

bool TScriptFilesWatch::Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

bool TScriptFilesWatch::Settled(const Identity& identity, const timespec& looked) {
  const int64_t latest = std::max(Nanoseconds(identity.modified), Nanoseconds(identity.changed));
  return Nanoseconds(looked) - latest > kSettleNanoseconds;
}

timespec TScriptFilesWatch::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

TScriptFilesWatch::Reading TScriptFilesWatch::FileReading(const std::string& name) {
  Reading reading;
  const timespec looked = Now();
  struct stat info {};
  // As the schema load sees it: only a regular file exists.
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    reading.digest = "missing";
    return reading;
  }
  reading.identity = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  {
    platform::MutexLock guard(lock_);
    const auto known = files_.find(name);
    if (known != files_.end() && known->second.identity == reading.identity)
      return known->second;
  }
  // Read as the schema load reads it, so that a file it cannot read counts
  // as missing here too.
  TFingerprintDigest digest;
  const std::unique_ptr<core::TTextFileReader> file = database::OpenScriptFile(name);
  if (!file || !file->Exists()) {
    digest.Add("missing");
  } else {
    std::string line;
    while (file->readln(line)) {
      digest.Add(line);
      reading.includes = reading.includes || MayInclude(line);
    }
  }
  reading.digest = digest.Finish();
  if (Settled(reading.identity, looked)) {
    platform::MutexLock guard(lock_);
    files_[name] = reading;
  }
  return reading;
}

std::string TScriptFilesWatch::FolderDigest(const std::string& folder) {
  const std::string path = folder.empty() ? "." : folder;
  const timespec looked = Now();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  const Identity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  {
    platform::MutexLock guard(lock_);
    const auto known = folders_.find(path);
    if (known != folders_.end() && known->second.identity == identity) return known->second.digest;
  }
  std::set<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
       it.increment(error))
    names.insert(it->path().filename().string());
  TFingerprintDigest digest;
  for (const std::string& name : names) digest.Add(name);
  Reading reading{identity, digest.Finish(), false};
  if (Settled(identity, looked)) {
    platform::MutexLock guard(lock_);
    folders_[path] = reading;
  }
  return reading.digest;
}

std::string TScriptFilesWatch::Fingerprint(const std::vector<std::string>& files) {
  std::vector<std::string> all = files;
  std::set<std::string> searched;
  {
    platform::MutexLock guard(lock_);
    all.insert(all.end(), pulledIn_.begin(), pulledIn_.end());
    searched.insert(searched_.begin(), searched_.end());
  }
  TFingerprintDigest digest;
  for (size_t i = 0; i < all.size(); ++i) {
    const Reading reading = FileReading(all[i]);
    digest.Add(all[i]);
    digest.Add(reading.digest);
    // A file pulled in was found in its folder: another file there may be
    // found next time.
    if (reading.includes || i >= files.size()) searched.insert(FolderOf(all[i]));
  }
  for (const std::string& folder : searched) {
    digest.Add(folder);
    digest.Add(FolderDigest(folder));
  }
  return digest.Finish();
}

void TScriptFilesWatch::LearnReadFiles(const std::vector<std::string>& read,
                                       const std::vector<std::string>& named,
                                       const std::vector<std::string>& searched) {
  const auto among = [](const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(),
                       [&name](const std::string& n) { return core::SameText(n, name); });
  };
  platform::MutexLock guard(lock_);
  for (const std::string& name : read)
    if (!among(named, name) && !among(pulledIn_, name)) pulledIn_.push_back(name);
  // Folders by their exact names: two names that differ only in case are
  // two folders here.
  for (const std::string& folder : searched)
    if (std::find(searched_.begin(), searched_.end(), folder) == searched_.end())
      searched_.push_back(folder);
}

}  // namespace kov::appserver
