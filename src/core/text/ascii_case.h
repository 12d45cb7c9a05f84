#pragma once

// Names of the system (macros, tables, fields, aliases, class names, period
// kinds) compare and upper-case on ASCII letters only, whatever the locale.
// Thread-safe.

#include <string>
#include <string_view>

namespace kov::core {

inline char UpperAsciiChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// True when the two texts are equal ignoring the case of ASCII letters.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
  return true;
}

// True when text begins with prefix, ignoring the case of ASCII letters.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// ASCII letters upper-cased; other bytes unchanged.
inline std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAsciiChar(c);
  return out;
}

}  // namespace kov::core
