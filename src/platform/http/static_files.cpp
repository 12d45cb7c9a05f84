#include "platform/http/static_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/http/http_message.h"

namespace kov::platform {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// What walking a path down from the folder found.
struct LinkFreeWalk {
  bool sawLink = false;  // a segment is a symbolic link: resolve in full
  std::optional<std::string> file;  // else the regular file, when it is one
};

// The common case with one look at each segment instead of resolving the
// whole path: `relative` (segments without "." or "..") walked down from the
// canonical root without following links. When no segment is a link, the
// path is canonical as it stands.
LinkFreeWalk WalkWithoutLinks(const std::string& canonicalRoot, std::string_view relative) {
  std::string path = canonicalRoot;
  for (;;) {
    if (path.back() != '/') path += '/';
    const size_t slash = relative.find('/');
    path.append(relative.substr(0, slash));
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return {true, std::nullopt};
    if (slash == std::string_view::npos) {
      if (!S_ISREG(st.st_mode)) return {};
      return {false, std::move(path)};
    }
    if (!S_ISDIR(st.st_mode)) return {};
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace

std::optional<std::string> DecodeUrlPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      if (path[i] == '\0') return std::nullopt;
      out += path[i];
      continue;
    }
    if (i + 2 >= path.size()) return std::nullopt;
    const int hi = HexDigit(path[i + 1]), lo = HexDigit(path[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> ResolveStaticFile(const std::string& root, std::string_view urlPath) {
  return StaticFolder(root).Resolve(urlPath);
}

StaticFolder::StaticFolder(std::string root) : root_(std::move(root)), canonical_(RealPath(root_)) {}

std::optional<std::string> StaticFolder::Resolve(std::string_view urlPath) const {
  const std::optional<std::string> decoded = DecodeUrlPath(urlPath);
  if (!decoded || decoded->find('\\') != std::string::npos) return std::nullopt;
  // Only a folder is named with a slash after it, and a folder is never
  // served: "a.txt/" is no name of the file "a.txt".
  if (!decoded->empty() && decoded->back() == '/') return std::nullopt;
  std::string relative;
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    if (!relative.empty()) relative += '/';
    relative += segment;
  }
  if (relative.empty()) return std::nullopt;
  std::optional<std::string> foundNow;
  if (!canonical_) foundNow = RealPath(root_);
  const std::optional<std::string>& canonicalRoot = canonical_ ? canonical_ : foundNow;
  if (!canonicalRoot) return std::nullopt;
  if (LinkFreeWalk walk = WalkWithoutLinks(*canonicalRoot, relative); !walk.sawLink)
    return std::move(walk.file);
  const std::optional<std::string> file = RealPath(*canonicalRoot + "/" + relative);
  if (!file) return std::nullopt;
  // The file must lie below the root: the root's path and then a "/" (the
  // root "/" ends in one already).
  const std::string& prefix = *canonicalRoot;
  const size_t below = prefix == "/" ? 1 : prefix.size() + 1;
  if (file->size() <= below || file->compare(0, prefix.size(), prefix) != 0 ||
      (*file)[below - 1] != '/')
    return std::nullopt;
  struct stat st {};
  if (stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file;
}

std::string ContentTypeForFile(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  const size_t slash = fileName.find_last_of('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  const std::string_view ext = fileName.substr(dot + 1);
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},   {"js", "application/javascript; charset=utf-8"},
      {"json", "application/json"},         {"xml", "text/xml"},
      {"xsl", "text/xml"},                  {"txt", "text/plain; charset=utf-8"},
      {"png", "image/png"},                 {"gif", "image/gif"},
      {"jpg", "image/jpeg"},                {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},             {"ico", "image/x-icon"},
      {"pdf", "application/pdf"},           {"woff", "font/woff"},
      {"woff2", "font/woff2"},              {"ttf", "font/ttf"},
      {"csv", "text/csv"},                  {"zip", "application/zip"},
      {"doc", "application/msword"},        {"xls", "application/vnd.ms-excel"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const auto& [extension, type] : kTypes)
    if (HttpNamesEqual(ext, extension)) return type;
  return "application/octet-stream";
}

}  // namespace kov::platform
