#pragma once

#include <string>

namespace kov::server {

// Paths named by settings. "\" separators become "/".

// The folder part of a path with its trailing "/" (empty when it has none).
std::string ExtractFilePath(const std::string& APath);
// The file name part of a path.
std::string ExtractFileName(const std::string& APath);
bool FileExists(const std::string& APath);
bool DirectoryExists(const std::string& APath);
// A file or folder named by the setting what: an absolute path as given;
// a relative one below base (a folder ending in "/"). A relative path that
// climbs out of base raises, so a setting cannot reach files outside the
// configuration folder unless the operator writes an absolute path.
std::string ConfinedConfigPath(const std::string& base, const std::string& value,
                               const std::string& what);
// The path with a trailing "/".
std::string IncludeTrailingPathDelimiter(const std::string& APath);

}  // namespace kov::server
