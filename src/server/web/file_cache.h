#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Two small process-wide holders of file contents: the cache of definition
// files read once from a list of folders, and the store of a request's
// uploaded files.
namespace kov::server {

using TPaths = std::vector<std::string>;

// Files of the given extensions read once from a list of folders and found
// by name without regard to case (the first folder wins); with caching off,
// read from disk on every request (the last folder that has the file wins).
// A file's text is its lines each followed by CR LF (a byte-order mark picks
// UTF-8 or UTF-16).
// Requires: filled (LoadFileContents) before it is shared; read-only afterwards.
class TKovFileCache {
 public:
  explicit TKovFileCache(TPaths paths) : FPaths(std::move(paths)) {}

  // Comma-separated extensions with their dots (".json").
  void SetExtensions(std::string extensions) { FExtensions = std::move(extensions); }
  const std::string& Extensions() const { return FExtensions; }
  void SetDisableCache(bool value) { FDisableCache = value; }
  bool DisableCache() const { return FDisableCache; }

  // (Re)builds the cache. Raises the file system's error for a file that
  // cannot be read; a missing folder yields nothing.
  void LoadFileContents();
  int32_t GetCount() const { return static_cast<int32_t>(FNames.size()); }
  const std::string& GetFileName(int32_t index) const { return FNames.at(static_cast<size_t>(index)); }
  const std::string& GetFileContent(int32_t index) const {
    return FContents.at(static_cast<size_t>(index));
  }
  // The file's text, or the empty text; never raises for a missing file.
  std::string GetFileContentByName(const std::string& name) const;

 private:
  TPaths FPaths;
  std::string FExtensions;
  bool FDisableCache = false;
  std::unordered_map<std::string, size_t> FContentsMap;  // upper-cased name -> position
  std::vector<std::string> FNames;
  std::vector<std::string> FContents;
};

// An uploaded file held in the store: the client's file name and its bytes.
struct RFileRecord {
  std::string FileName;
  std::shared_ptr<const std::string> Stream;
};

// The process-wide store of uploaded files by key (the upload's form-field
// name) for the length of a request. Keys are kept apart per request: each
// operation works on the entries of the calling thread's current request
// (its request GUID), since a request runs on one thread from start to end,
// so two requests uploading under the same field name never see each
// other's file.
// Thread-safe.
class TKovFileStorage {
 public:
  static TKovFileStorage& GetInstance();

  void AddFileStream(const std::string& key, const std::string& fileName,
                     std::shared_ptr<const std::string> stream);
  bool GetFileStream(const std::string& key, RFileRecord& record);
  void RemoveFileStream(const std::string& key);
  // Entries of every request; for tests and leak checks.
  size_t Count();

 private:
  std::mutex FCriticalSection;
  std::map<std::string, RFileRecord> FFileStreams;
};

}  // namespace kov::server
