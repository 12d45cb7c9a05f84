#pragma once

#include <optional>
#include <string>
#include <string_view>

// Files served from a folder: the URL path turned into a file under that
// folder, never outside it, and the content type of a file name.
namespace kov::platform {

// The canonical path of the regular file that `urlPath` (percent-encoded,
// "/" separated, relative to `root`) names under the folder `root`; nothing
// when the path is malformed (a bad escape, a zero byte, a "." or ".."
// segment, a backslash), when it ends in "/" (a folder's name, also after a
// file's), when the file is missing or not a regular file, or
// when its canonical path (symbolic links resolved) lies outside the
// canonical root.
std::optional<std::string> ResolveStaticFile(const std::string& root, std::string_view urlPath);

// A folder whose files are served, with its canonical path found once when
// the object is made rather than on every request (a folder missing then is
// looked up again on each request until it exists). The files themselves are
// resolved as ResolveStaticFile does.
// Thread-safe: not changed after construction.
class StaticFolder {
 public:
  explicit StaticFolder(std::string root);
  std::optional<std::string> Resolve(std::string_view urlPath) const;

 private:
  std::string root_;
  std::optional<std::string> canonical_;
};

// Decodes "%XX" escapes of a URL path ("+" stays); nothing for a bad escape
// or an encoded zero byte.
std::optional<std::string> DecodeUrlPath(std::string_view path);

// The content type of a file by its extension ("text/html; charset=utf-8",
// "image/png", ...); "application/octet-stream" for one it does not know.
std::string ContentTypeForFile(std::string_view fileName);

}  // namespace kov::platform
