#pragma once

// A text built piece by piece (long HTML and report texts).
// Not thread-safe: one builder per thread.

#include <string>

namespace kov::gateway {

class TStrConcat {
 public:
  void Add(const std::string& AStr) { fString += AStr; }
  const std::string& GetStr() const { return fString; }
  void GetStr(std::string& AStr) const { AStr = fString; }

 private:
  std::string fString;
};

}  // namespace kov::gateway
