#pragma once

// Letter case for every script, by the Unicode case mappings of the
// C.UTF-8 locale (whatever the process's own locale): one character maps to
// one character. Thread-safe.

#include <string>
#include <string_view>

namespace kov::core {

// The character's upper case; itself when it has none.
char32_t UnicodeUpper(char32_t c);

// The text with every character brought to one case form (upper case, then
// lower case, so that letters whose upper cases agree also fold alike, such
// as the Kelvin sign and "k"). Two texts that differ only in letter case
// fold to the same text; invalid UTF-8 bytes fold to U+FFFD.
std::string FoldCaseUnicode(std::string_view text);

}  // namespace kov::core
