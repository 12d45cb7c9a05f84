/*
 * Creates uniquely named files in a cache folder, fills them and trims old ones by age.
 * CreateTempFile takes the session from a thread-local set by TCurrentWebSessionScope, has
 * NewCacheFile reserve an empty file, and returns an object whose SaveFile writes the content
 * later. The process cache folder is a plain shared string without a lock, so it has to be set
 * before other threads read it.
 */
#include "server/web/temp_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/thread/thread_state.h"
#include "platform/files/file_handle.h"
#include "platform/exception.h"
#include "server/sessions/iw_application.h"

namespace kov::server {

namespace {

thread_local TIWApplication* tCurrentSession = nullptr;

// A thread_local's address is not a constant expression, so the template below is given this
// accessor instead of the variable.
TIWApplication*& CurrentSessionSlot() { return tCurrentSession; }
core::TThreadLocalPart<TIWApplication*, &CurrentSessionSlot> webSessionPart("web session");
[[maybe_unused]] const bool webSessionPartRegistered =
    core::RegisterThreadStatePart(webSessionPart);

std::string& CacheFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

void TKovTempFile::SaveFile(std::string_view source) {
  FStream.assign(source);
  platform::FileHandle file(FFileName, platform::fmCreate, 0600);
  // The result of Close counts too, because some write errors surface only there. After a throw
  // the memory copy already holds the new source, while the file may be incomplete.
  if (!file.IsOpen() ||
      file.Write(FStream.data(), static_cast<int64_t>(FStream.size())) !=
          static_cast<int64_t>(FStream.size()) ||
      !file.Close())
    throw Exception("Cannot write the temporary file " + FFileName + ": " + file.ErrorText());
}

std::string SafeExtension(std::string_view fileName) {
  // The folder part goes first so that its dots do not count: "dir.d/report" has no extension,
  // while "dir/a.p-df" gives ".pdf". Case is kept.
  const size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName = fileName.substr(slash + 1);
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = ".";
  for (char c : fileName.substr(dot + 1))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ext += c;
  return ext.size() > 1 ? ext : std::string();
}

std::string NewCacheFile(const TIWApplication* session, const std::string& fallbackFolder,
                         const std::string& prefix, const std::string& suffix) {
  std::string folder = session ? session->CacheFolder() : fallbackFolder;
  if (session) session->EnsureCacheFolder();
  // The fallback also serves a session whose own folder name is empty.
  if (folder.empty()) folder = fallbackFolder;
  // mkstemps replaces the six X in place, so pattern ends up as the real path. The suffix length
  // tells it where they stand, for example four characters before the end with ".pdf".
  std::string pattern = folder + "/" + prefix + "XXXXXX" + suffix;
  // mkstemps creates the file exclusively (O_EXCL), under its final name.
  const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0)
    throw Exception(
        "An error occurred while attempting to write to the Cache Directory, please check the "
        "directory's permissions.");
  ::close(fd);
  // Only the descriptor is closed; the empty file stays and keeps the name taken until it is
  // written by path.
  return pattern;
}

void KeepLatestCacheFiles(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, size_t keep, const std::string& kept) {
  namespace fs = std::filesystem;
  struct Found {
    fs::file_time_type written;
    fs::path path;
  };
  std::vector<Found> found;
  std::error_code ec;
  // The error_code forms do not throw on file system errors: a missing folder yields no entries,
  // and an error midway ends the listing with what was found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test keeps prefix and suffix from overlapping: "abc" does not match prefix "ab"
    // with suffix "bc". The kept path is compared as written, without resolving links, so it must
    // be spelled with the same folder.
    if (name.size() < prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
        it->path() == fs::path(kept))
      continue;
    std::error_code timeError;
    const fs::file_time_type written = fs::last_write_time(it->path(), timeError);
    if (!timeError) found.push_back({written, it->path()});
  }
  // The kept file is one of the latest.
  const size_t others = keep > 0 ? keep - 1 : 0;
  if (found.size() <= others) return;
  // Newest first; equal times are ordered by path, so the choice does not depend on the listing
  // order.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.written != b.written ? a.written > b.written : a.path > b.path;
  });
  for (size_t i = others; i < found.size(); ++i) fs::remove(found[i].path, ec);
}

std::unique_ptr<TKovTempFile> TKvpTempFileCreator::CreateTempFile(const std::string& fileName) {
  const std::string ext = SafeExtension(fileName);
  // A file is served from its session's cache folder and goes with the
  // session; outside one there is no URL that serves it and nothing that
  // would ever remove it.
  TIWApplication* session = CurrentWebSession();
  if (session == nullptr)
    throw Exception("A temporary file for the browser needs a browser session: there is none "
                    "on this thread");
  const std::string path = NewCacheFile(session, ProcessCacheFolder(), "KVP", ext);
  // NewCacheFile joins folder and name with a slash and the extension holds none, so the last part
  // is the bare file name.
  const std::string name = path.substr(path.rfind('/') + 1);
  return std::make_unique<TKvpTempFile>(path, "$/Cache/user/" + session->AppID() + "/" + name);
}

TIWApplication* CurrentWebSession() { return tCurrentSession; }

// Remembering the previous session lets scopes nest, provided they end in reverse order on the
// same thread.
TCurrentWebSessionScope::TCurrentWebSessionScope(TIWApplication* session)
    : previous_(tCurrentSession) {
  tCurrentSession = session;
}

TCurrentWebSessionScope::~TCurrentWebSessionScope() { tCurrentSession = previous_; }

void SetProcessCacheFolder(std::string folder) { CacheFolder() = std::move(folder); }

const std::string& ProcessCacheFolder() { return CacheFolder(); }

}  // namespace kov::server
