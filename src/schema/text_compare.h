#pragma once

// Name comparisons of the schema: table, field and link names are compared
// without regard to case throughout.

#include <string>
#include <string_view>

#include "containers/handlers.h"

namespace kov::schema {

inline bool SameText(std::string_view a, std::string_view b) {
  return containers::CompareUtf16OrdinalNoCase(a, b) == 0;
}

// ASCII letters upper-cased; other characters unchanged.
inline std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace kov::schema
