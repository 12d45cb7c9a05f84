/*
 * Holds file texts in two independent ways. The definition cache fills a map and two parallel
 * vectors once and then serves lookups from them without a lock, or goes to the disk for each
 * lookup when caching is off. The upload store is one locked map whose keys begin with the current
 * request's GUID, so its calls must run on the thread that serves the request.
 */
#include "server/web/file_cache.h"

#include <algorithm>
#include <filesystem>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "server/web/request_identity.h"

namespace kov::server {

namespace fs = std::filesystem;

namespace {


std::string FileText(const std::string& path) {
  core::TStringList lines;
  lines.LoadFromFile(path);
  std::string text;
  for (int32_t i = 0; i < lines.Count(); ++i) text.append(lines[i]).append("\r\n");
  return text;
}

// The store's key: the request's GUID, a separator no field name holds in
// the store's use, and the caller's key.
std::string RequestKey(const std::string& key) { return RequestGUIDASString() + '\x1f' + key; }

}  // namespace

// Starts from empty, so a reload also drops files that have gone. With caching off it stays empty
// and GetCount gives 0.
void TKovFileCache::LoadFileContents() {
  FContentsMap.clear();
  FNames.clear();
  FContents.clear();
  if (FDisableCache) return;
  std::vector<std::string> extensions;
  core::TStringList split;
  split.SetCommaText(FExtensions);
  for (int32_t i = 0; i < split.Count(); ++i) extensions.push_back(core::UpperAscii(split[i]));
  for (const std::string& folder : FPaths) {
    std::error_code ec;
    std::vector<fs::path> files;
    // The error-code overloads make a missing folder end the loop at once instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.' || !it->is_regular_file(ec)) continue;
      files.push_back(it->path());
    }
    // Directory order is unspecified. Sorting makes it repeatable which of two names differing
    // only in case is kept: "A.json" comes before "a.json".
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string name = file.filename().string();
      const std::string ext = core::UpperAscii(file.extension().string());
      if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
      const std::string key = core::UpperAscii(name);
      // An earlier folder already supplied this name, so the later file is not even read.
      if (FContentsMap.count(key)) continue;
      // The size before the push is the position the new entry gets; names and contents must grow
      // together for it to fit both.
      FContentsMap.emplace(key, FNames.size());
      FNames.push_back(name);
      FContents.push_back(FileText(file.string()));
    }
  }
}

std::string TKovFileCache::GetFileContentByName(const std::string& name) const {
  if (!FDisableCache) {
    const auto it = FContentsMap.find(core::UpperAscii(name));
    return it == FContentsMap.end() ? std::string() : FContents[it->second];
  }
  // The name is about to be joined to a folder path, where a separator or ".." could lead out of
  // that folder.
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name == ".." || name == ".")
    return {};  // only names of files directly in the folders
  // Walked backwards because the last folder wins here, unlike in the cached case.
  for (auto it = FPaths.rbegin(); it != FPaths.rend(); ++it) {
    try {
      const fs::path file = fs::path(*it) / name;
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) continue;
      return FileText(file.string());
    } catch (const std::exception&) {
      // A file that cannot be read here is looked for in the next folder.
    }
  }
  return {};
}

TKovFileStorage& TKovFileStorage::GetInstance() {
  // Built on the first call; the language makes that initialisation happen once even when threads
  // race for it.
  static TKovFileStorage instance;
  return instance;
}

void TKovFileStorage::AddFileStream(const std::string& key, const std::string& fileName,
                                    std::shared_ptr<const std::string> stream) {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  // A second upload under the same key in the same request replaces the first.
  FFileStreams[RequestKey(key)] = RFileRecord{fileName, std::move(stream)};
}

bool TKovFileStorage::GetFileStream(const std::string& key, RFileRecord& record) {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  const auto it = FFileStreams.find(RequestKey(key));
  if (it == FFileStreams.end()) {
    // Cleared so that a caller reusing its record does not take an earlier file for this one.
    record = RFileRecord{};
    return false;
  }
  // The copy shares ownership of the bytes, which therefore outlive a later RemoveFileStream.
  record = it->second;
  return true;
}

void TKovFileStorage::RemoveFileStream(const std::string& key) {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  FFileStreams.erase(RequestKey(key));
}

size_t TKovFileStorage::Count() {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  return FFileStreams.size();
}

}  // namespace kov::server
