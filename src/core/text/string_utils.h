#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/char_set.h"
#include "platform/callback.h"

// Quote-aware substring search and replace over SQL and expression text.
// Positions are 1-based UTF-16 code-unit positions; the UTF-8 forms convert
// once and report positions in UTF-16 units.
namespace kov::core {

inline constexpr int32_t kMaxTextPosition = 2147483647;

// "a" to "z" become "A" to "Z"; every other character is unchanged.
constexpr char16_t UpperChar(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 32 : c; }

// Equal code units, or, case-insensitively, ASCII letters equal ignoring case.
constexpr bool CharsMatch(char16_t a, char16_t b, bool caseSensitive) {
  return a == b || (!caseSensitive && UpperChar(a) == UpperChar(b) &&
                    ((a >= u'a' && a <= u'z') || (a >= u'A' && a <= u'Z')));
}

// Plain, case-sensitive position of the first occurrence of subStr (0 when
// absent or when subStr is empty).
bool BoolPos(std::string_view subStr, std::string_view mainStr, int32_t& position);
bool BoolPos(std::string_view subStr, std::string_view mainStr);

// First occurrence of subStr in s that starts outside text quoted with
// ignoreInQuoteChar (counted from startPosition), lies within
// [startPosition, endPosition], and whose neighbours are in the accepted sets
// (code 0 standing for the start and the end of the range). 0 when none.
int32_t StrIgnorePos(std::u16string_view subStr, std::u16string_view s, bool caseSensitive = false,
                     char16_t ignoreInQuoteChar = u'\'', int32_t startPosition = 1,
                     const TCharSet& acceptedPriorChars = AllChars,
                     int32_t endPosition = kMaxTextPosition,
                     const TCharSet& acceptedSubsequentChars = AllChars);
int32_t StrIgnorePos(std::string_view subStr, std::string_view s, bool caseSensitive = false,
                     char16_t ignoreInQuoteChar = u'\'', int32_t startPosition = 1,
                     const TCharSet& acceptedPriorChars = AllChars,
                     int32_t endPosition = kMaxTextPosition,
                     const TCharSet& acceptedSubsequentChars = AllChars);

bool StrIgnoreBoolPos(std::string_view subStr, std::string_view mainStr, int32_t& position,
                      bool caseSensitive = false, char16_t ignoreInQuoteChar = u'\'',
                      int32_t startPosition = 1, const TCharSet& acceptedPriorChars = AllChars,
                      int32_t endPosition = kMaxTextPosition,
                      const TCharSet& acceptedSubsequentChars = AllChars);

// Flags of StrIgnoreStringReplace, combinable with |.
using TReplaceFlags = unsigned;
inline constexpr TReplaceFlags rfReplaceAll = 1;
inline constexpr TReplaceFlags rfIgnoreCase = 2;

// Called with the text being searched and the UTF-16 position of each
// occurrence just before it is replaced.
using TBeforeReplaceProc = Callback<void(const std::string& s, int32_t position)>;

// Replaces the first (or, with rfReplaceAll, every) acceptable occurrence of
// oldPattern found by StrIgnorePos. Replaced text is never searched again.
// An empty oldPattern replaces nothing.
std::string StrIgnoreStringReplace(std::string_view s, std::string_view oldPattern,
                                   std::string_view newPattern, TReplaceFlags flags,
                                   char16_t ignoreInQuoteChar = u'\'',
                                   const TBeforeReplaceProc& beforeReplaceProc = {},
                                   const TCharSet& acceptedPriorChars = AllChars,
                                   const TCharSet& acceptSubseqeutChars = AllChars);

// The text without blanks and control characters (anything at or below
// U+0020) at either end.
std::string_view Trim(std::string_view s);

}  // namespace kov::core
