#pragma once

#include <string_view>

namespace kov::core {

// Wildcard match of the whole of src against ptrn. anyString matches any run
// of characters, anyChar exactly one, escapeChar makes the next pattern
// character literal. Patterns combine with "||" (loosest), "&&" and a leading
// "!!" (negation of one operand). Case-insensitive matching folds ASCII
// letters only.
bool PatternMatch(std::u16string_view src, std::u16string_view ptrn, bool caseSensitive,
                  char16_t anyString, char16_t anyChar, char16_t escapeChar);
bool PatternMatch(std::string_view src, std::string_view ptrn, bool caseSensitive,
                  char16_t anyString, char16_t anyChar, char16_t escapeChar);

}  // namespace kov::core
