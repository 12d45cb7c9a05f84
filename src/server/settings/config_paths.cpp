/*
 * Splits, tests and confines the paths that settings name. Each path is normalised first, so the
 * code below looks for "/" alone. The existence tests also go through a look-up that ignores case,
 * so a name may differ in case from the one on disk.
 */
#include "server/settings/config_paths.h"

#include <filesystem>
#include <system_error>

#include "core/ini/ini_file_text.h"
#include "platform/exception.h"

namespace kov::server {

namespace fs = std::filesystem;

std::string ExtractFilePath(const std::string& APath) {
  const std::string path = core::NormaliseConfigPath(APath);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& APath) {
  const std::string path = core::NormaliseConfigPath(APath);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& APath) {
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined gives false instead of raising.
  return fs::is_regular_file(core::FindFileNoCase(core::NormaliseConfigPath(APath)), ec);
}

bool DirectoryExists(const std::string& APath) {
  if (APath.empty()) return false;
  std::error_code ec;
  return fs::is_directory(core::FindFileNoCase(core::NormaliseConfigPath(APath)), ec);
}

std::string ConfinedConfigPath(const std::string& base, const std::string& value,
                               const std::string& what) {
  const std::string path = core::NormaliseConfigPath(value);
  if (!path.empty() && path[0] == '/') return path;
  // Normalising the path resolves inner "..", so that a climb out of base shows as a leading "..":
  // "a/../b.ini" becomes "b.ini" and passes, while "a/../../b.ini" becomes "../b.ini" and raises.
  // This is a test on the text only; the path returned keeps its inner "..".
  const fs::path relative = fs::path(path).lexically_normal();
  if (!relative.empty() && *relative.begin() == "..")
    throw Exception("The setting " + what + " \"" + value +
                    "\" leaves the configuration folder; write an absolute path to use a "
                    "file elsewhere");
  return IncludeTrailingPathDelimiter(base) + path;
}

std::string IncludeTrailingPathDelimiter(const std::string& APath) {
  if (APath.empty() || APath.back() == '/') return APath;
  return APath + "/";
}

}  // namespace kov::server
