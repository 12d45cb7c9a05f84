#pragma once

#include <map>
#include <string>
#include <vector>

namespace kov::server {

// The configured JSON entry points under "/rest/" and the operations
// ("index", "insert", "update", "delete") each allows. Paths are stored in
// lower case and compared exactly; operations compare without regard to case.
// Requires: filled at start-up; the REST responder may remove a path before
// requests are served; read-only afterwards.
class TRestPath {
 public:
  // Raises when the path is already present.
  void Add(const std::string& APath, std::vector<std::string> AOperations);
  void Remove(const std::string& APath);
  bool HasPath(const std::string& APath) const;
  bool IsOperationAllowed(const std::string& APath, const std::string& AHttpMethod) const;
  const std::map<std::string, std::vector<std::string>>& Paths() const { return FPaths; }

 private:
  std::map<std::string, std::vector<std::string>> FPaths;
};

// A Path<n> value of "RestServices.ini" lower-cased and split at "/" (blanks
// and line breaks also separate parts; double quotes group a part).
std::vector<std::string> SplitRestPathValue(const std::string& AValue);

}  // namespace kov::server
