#pragma once

// Case rules of names in SQL texts: macro, table, field and alias names are
// compared and upper-cased on ASCII letters only, whatever the locale.

#include <string>
#include <string_view>

#include "core/text/ascii_case.h"
#include "core/text/char_set.h"

namespace kov::sql {

inline std::string UpperText(std::string_view s) { return core::UpperAscii(s); }

using core::SameText;

inline bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// A letter, digit or '_': the characters of a field or function name in a
// condition or calculation text.
inline bool IsWordChar(char c) { return core::TxtChars.Contains(static_cast<unsigned char>(c)); }

inline bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace kov::sql
