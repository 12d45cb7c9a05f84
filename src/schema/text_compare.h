#pragma once

// Name comparisons of the schema: table, field and link names are compared
// without regard to case throughout.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::schema {

using core::SameText;

// ASCII letters upper-cased; other characters unchanged.
inline std::string UpperCase(std::string_view s) { return core::UpperAscii(s); }

// Hash and equality of names compared as SameText compares them, for
// unordered containers keyed by name; both take any string view, so a
// look-up makes no copy of the name.
struct SameTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    size_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : s) hash = (hash ^ static_cast<unsigned char>(core::UpperAsciiChar(c))) * 1099511628211ull;
    return hash;
  }
};
struct SameTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};

}  // namespace kov::schema
