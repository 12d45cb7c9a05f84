/*
 * Turns a file name from a client into a path under the configuration folder, first checking the
 * name's text, then resolving links and comparing the result with the folder.
 */
#include "appserver/security/config_file_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/ini/ini_file_text.h"

namespace kov::appserver {

namespace fs = std::filesystem;

namespace {
// Compares whole path parts, not characters: /srv/conf holds /srv/conf/a.ini but not
// /srv/config/a.ini.
bool Inside(const fs::path& folder, const fs::path& path) {
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}
}  // namespace

std::string ConfinedConfigPath(const std::string& configFolder, const std::string& fileName) {
  const auto refuse = [&] {
    throw EConfigFileRefused("The file name " + fileName +
                             " is not a file of the server's configuration folder");
  };
  const std::string relative = core::NormaliseConfigPath(fileName);
  if (configFolder.empty() || relative.empty() || relative.front() == '/' ||
      relative.find('\0') != std::string::npos)
    refuse();
  const fs::path name(relative);
  for (const fs::path& part : name)
    if (part == ".." || part.has_root_name()) refuse();
  std::error_code error;
  // The weak form accepts a folder that does not exist yet.
  const fs::path folder = fs::weakly_canonical(fs::path(configFolder), error);
  if (error) refuse();
  std::string path = (folder / name).string();
  // Looked up before links are resolved, since the match may be a differently spelled entry that
  // is itself a link.
  path = core::FindFileNoCase(path);
  // A link inside the folder may still point out of it.
  const fs::path resolved = fs::weakly_canonical(fs::path(path), error);
  if (error || !Inside(folder, resolved)) refuse();
  return path;
}

}  // namespace kov::appserver
