/*
 * Holds the allowed operations of each path in a map, answers lookups by path first and operation
 * second, and cuts a configured value into lower-case parts.
 */
#include "server/settings/rest_path.h"

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "platform/exception.h"

namespace kov::server {

void TRestPath::Add(const std::string& APath, std::vector<std::string> AOperations) {
  // On a duplicate, emplace leaves the stored entry untouched, so the first set of operations
  // survives the exception.
  if (!FPaths.emplace(APath, std::move(AOperations)).second)
    throw Exception("The REST path \"" + APath + "\" is configured twice");
}

void TRestPath::Remove(const std::string& APath) { FPaths.erase(APath); }

bool TRestPath::HasPath(const std::string& APath) const { return FPaths.count(APath) != 0; }

bool TRestPath::IsOperationAllowed(const std::string& APath, const std::string& AHttpMethod) const {
  const auto found = FPaths.find(APath);
  // An unknown path gets the same answer as a forbidden operation; HasPath tells the two apart.
  if (found == FPaths.end()) return false;
  for (const std::string& operation : found->second)
    if (core::SameText(operation, AHttpMethod)) return true;
  return false;
}

std::vector<std::string> SplitRestPathValue(const std::string& AValue) {
  std::string lower = AValue;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  core::TStringList parts;
  parts.SetDelimiter(u'/');
  parts.SetQuoteChar(u'"');
  parts.SetStrictDelimiter(false);
  // For example, "Jobs/Index" yields "jobs" and "index".
  parts.SetDelimitedText(lower);
  std::vector<std::string> result;
  for (int32_t i = 0; i < parts.Count(); ++i) result.push_back(parts[i]);
  return result;
}

}  // namespace kov::server
