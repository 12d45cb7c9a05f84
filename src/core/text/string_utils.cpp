#include "core/text/string_utils.h"

#include <algorithm>
#include <vector>

#include "platform/utf16.h"

namespace kov::core {

namespace {

bool Accepts(const TCharSet& set, char16_t c) { return set.IsAll() || set.Contains(c); }

}  // namespace

bool BoolPos(std::string_view subStr, std::string_view mainStr, int32_t& position) {
  position = static_cast<int32_t>(Utf16Pos(subStr, mainStr));
  return position > 0;
}

bool BoolPos(std::string_view subStr, std::string_view mainStr) {
  int32_t position;
  return BoolPos(subStr, mainStr, position);
}

int32_t StrIgnorePos(std::u16string_view subStr, std::u16string_view s, bool caseSensitive,
                     char16_t ignoreInQuoteChar, int32_t startPosition,
                     const TCharSet& acceptedPriorChars, int32_t endPosition,
                     const TCharSet& acceptedSubsequentChars) {
  const int64_t len = std::min<int64_t>(static_cast<int64_t>(s.size()), endPosition);
  const int64_t n = static_cast<int64_t>(subStr.size());
  // Text before position 1 does not exist; a start below it reads from 1.
  const int64_t start = std::max<int32_t>(startPosition, 1);
  if (n > len - start + 1) return 0;
  // An empty pattern's first character is code 0, as for a null-terminated text.
  const char16_t first = n > 0 ? subStr[0] : u'\0';

  // Open partial occurrences, each the 1-based index in subStr of the next
  // character it needs.
  std::vector<int64_t> partial;
  bool inQuote = false;
  bool priorOk = acceptedPriorChars.Contains(0);
  for (int64_t i = start; i <= len; ++i) {
    const char16_t c = s[i - 1];
    if (c == ignoreInQuoteChar) inQuote = !inQuote;
    for (size_t j = partial.size(); j-- > 0;) {
      int64_t& need = partial[j];
      bool keep = false;
      if (CharsMatch(c, subStr[need - 1], caseSensitive)) {
        if (need < n) {
          ++need;
          keep = true;
        } else {
          const bool accepted = i < len ? Accepts(acceptedSubsequentChars, s[i])
                                        : acceptedSubsequentChars.Contains(0);
          if (accepted) return static_cast<int32_t>(i - n + 1);
        }
      }
      if (!keep) {
        need = partial.back();
        partial.pop_back();
      }
    }
    if (!inQuote && priorOk && CharsMatch(c, first, caseSensitive)) {
      if (n <= 1) return static_cast<int32_t>(i);
      partial.push_back(2);
    }
    priorOk = Accepts(acceptedPriorChars, c);
  }
  return 0;
}

int32_t StrIgnorePos(std::string_view subStr, std::string_view s, bool caseSensitive,
                     char16_t ignoreInQuoteChar, int32_t startPosition,
                     const TCharSet& acceptedPriorChars, int32_t endPosition,
                     const TCharSet& acceptedSubsequentChars) {
  return StrIgnorePos(ToUtf16(subStr), ToUtf16(s), caseSensitive, ignoreInQuoteChar, startPosition,
                      acceptedPriorChars, endPosition, acceptedSubsequentChars);
}

bool StrIgnoreBoolPos(std::string_view subStr, std::string_view mainStr, int32_t& position,
                      bool caseSensitive, char16_t ignoreInQuoteChar, int32_t startPosition,
                      const TCharSet& acceptedPriorChars, int32_t endPosition,
                      const TCharSet& acceptedSubsequentChars) {
  position = StrIgnorePos(subStr, mainStr, caseSensitive, ignoreInQuoteChar, startPosition,
                          acceptedPriorChars, endPosition, acceptedSubsequentChars);
  return position > 0;
}

std::string StrIgnoreStringReplace(std::string_view s, std::string_view oldPattern,
                                   std::string_view newPattern, TReplaceFlags flags,
                                   char16_t ignoreInQuoteChar,
                                   const TBeforeReplaceProc& beforeReplaceProc,
                                   const TCharSet& acceptedPriorChars,
                                   const TCharSet& acceptSubseqeutChars) {
  // An empty pattern could only be "found" on a code-0 character and would
  // then be found again at the same place without end.
  if (oldPattern.empty()) return std::string(s);
  const std::u16string text = ToUtf16(s);
  const std::u16string pattern = ToUtf16(oldPattern);
  const std::u16string replacement = ToUtf16(newPattern);
  const bool caseSensitive = (flags & rfIgnoreCase) == 0;
  const std::string original = beforeReplaceProc ? std::string(s) : std::string();

  std::u16string result;
  int64_t reached = 1;
  do {
    const int32_t p =
        StrIgnorePos(pattern, text, caseSensitive, ignoreInQuoteChar, static_cast<int32_t>(reached),
                     acceptedPriorChars, kMaxTextPosition, acceptSubseqeutChars);
    if (p == 0) break;
    InvokeIfSet(beforeReplaceProc, original, p);
    result.append(text, reached - 1, p - reached);
    result += replacement;
    reached = p + static_cast<int64_t>(pattern.size());
  } while ((flags & rfReplaceAll) != 0);
  if (reached == 1) return std::string(s);
  if (reached - 1 < static_cast<int64_t>(text.size())) result.append(text, reached - 1);
  return FromUtf16(result);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace kov::core
