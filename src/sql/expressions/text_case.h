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

using core::StartsWithNoCase;

// A letter, digit or '_': the characters of a field or function name in a
// condition or calculation text.
inline bool IsWordChar(char c) { return core::TxtChars.Contains(static_cast<unsigned char>(c)); }

// Calls visit(word) for each word of the text (a run of word characters), in
// order.
template <typename Visit>
void ForEachWord(std::string_view text, Visit&& visit) {
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsWordChar(text[j])) ++j;
    visit(std::string(text.substr(i, j - i)));
    i = j;
  }
}

// The text with each word replaced by replace(word, start), start being the
// word's offset in the text; what lies between the words is kept as it is.
template <typename Replace>
std::string ReplaceWords(std::string_view text, Replace&& replace) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsWordChar(text[i])) {
      out += text[i++];
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsWordChar(text[j])) ++j;
    out += replace(std::string(text.substr(i, j - i)), i);
    i = j;
  }
  return out;
}

inline bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace kov::sql
