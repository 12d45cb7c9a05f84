#pragma once

#include <memory>
#include <string>
#include <string_view>

// Files produced on the fly for the browser: an abstract creator, so that
// entity code needs no web server, and the portal's creator, which places the
// file in the current browser session's cache folder and gives its URL under
// "$/Cache/user/" and the session's id. The files go with the session.
namespace kov::server {

class TIWApplication;

// Not thread-safe: one thread at a time (each file belongs to one request).
class TKovTempFile {
 public:
  explicit TKovTempFile(std::string fileName) : FFileName(std::move(fileName)) {}
  virtual ~TKovTempFile() = default;
  virtual std::string& GetStream() { return FStream; }
  virtual const std::string& GetFileName() const { return FFileName; }
  virtual std::string GetFileUrl() const = 0;
  // Replaces the memory copy by the source and writes it to the file,
  // replacing any file of that path. Raises the file system's error.
  virtual void SaveFile(std::string_view source);

 private:
  std::string FStream;
  std::string FFileName;
};

// Thread-safe.
class TKovTempFileCreator {
 public:
  virtual ~TKovTempFileCreator() = default;
  // A new temporary file for a file shown as `fileName`; nothing is written yet.
  virtual std::unique_ptr<TKovTempFile> CreateTempFile(const std::string& fileName) = 0;
};

class TKvpTempFile : public TKovTempFile {
 public:
  TKvpTempFile(std::string fileName, std::string url)
      : TKovTempFile(std::move(fileName)), FFileUrl(std::move(url)) {}
  std::string GetFileUrl() const override { return FFileUrl; }

 private:
  std::string FFileUrl;
};

// The portal's creator, over the calling thread's current browser session
// (CurrentWebSession); without one it raises, since no URL would serve the
// file and nothing would remove it. Thread-safe.
class TKvpTempFileCreator : public TKovTempFileCreator {
 public:
  std::unique_ptr<TKovTempFile> CreateTempFile(const std::string& fileName) override;
};

// Removes the files "<prefix>...<suffix>" of the folder beyond the `keep`
// latest written (the file `kept` always stays), so that a page that writes
// a file per call leaves a bounded number behind. Files that cannot be
// removed are left; a missing folder is nothing to do.
void KeepLatestCacheFiles(const std::string& folder, const std::string& prefix,
                          const std::string& suffix, size_t keep, const std::string& kept);

// A new, uniquely named, empty file "<prefix>XXXXXX<suffix>" in the session's
// cache folder (the process cache folder `fallbackFolder` without a session),
// created exclusively; its full path. Raises "An error occurred while attempting to write to the Cache
// Directory, please check the directory's permissions." when it cannot be made.
std::string NewCacheFile(const TIWApplication* session, const std::string& fallbackFolder,
                         const std::string& prefix, const std::string& suffix);

// The extension of a shown file name, with its dot, keeping only letters and
// digits (a client's name must not reach the path); empty when it has none.
std::string SafeExtension(std::string_view fileName);

// The browser session the calling thread serves; null on other threads.
TIWApplication* CurrentWebSession();
// Sets it for a scope (the request's dispatch).
class TCurrentWebSessionScope {
 public:
  explicit TCurrentWebSessionScope(TIWApplication* session);
  ~TCurrentWebSessionScope();
  TCurrentWebSessionScope(const TCurrentWebSessionScope&) = delete;
  TCurrentWebSessionScope& operator=(const TCurrentWebSessionScope&) = delete;

 private:
  TIWApplication* previous_;
};

// The folder of temporary files made outside any session; start-up only.
void SetProcessCacheFolder(std::string folder);
const std::string& ProcessCacheFolder();

}  // namespace kov::server
