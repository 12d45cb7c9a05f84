#include "core/text/string_utils.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/text/ascii_units.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

bool Accepts(const TCharSet& set, char16_t c) { return set.IsAll() || set.Contains(c); }

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Calls found(at) for each place of the text of bytes whose byte is the
// letter `lower` or its upper case, in rising order, until it answers
// true; whether one did. A letter's cases differ in their 0x20 bit alone
// and setting that bit makes no other byte a lower-case letter, so the
// places are those whose byte equals `lower` with the bit set: eight bytes
// a step, a byte of the step equal to it found by the zero it leaves in
// their difference (the test may also flag a byte above a true zero, which
// found then refuses; it flags every zero).
template <typename Found>
bool AnyFoldedLetter(std::string_view text, char lower, const Found& found) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const uint64_t key = kOnes * static_cast<unsigned char>(lower);
  const size_t size = text.size();
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    const uint64_t differs = (word | (kOnes * 0x20)) ^ key;
    uint64_t zeros = (differs - kOnes) & ~differs & kHighs;
    while (zeros != 0) {
      // Little-endian: the lowest flagged bit is the first byte of them.
      const auto byte = static_cast<size_t>(std::countr_zero(zeros) / 8);
      if (found(at + byte)) return true;
      zeros &= zeros - 1;
    }
  }
  for (; at < size; ++at)
    if ((static_cast<unsigned char>(text[at]) | 0x20) == static_cast<unsigned char>(lower) &&
        found(at))
      return true;
  return false;
}

// Whether the pattern occurs anywhere in the text as CharsMatch compares,
// regardless of quotes and neighbours: a cheap test that lets a search over
// a long SQL text (a thousand bound IDs) stop before its exact scan when the
// pattern cannot be there. Candidates are found by a plain search for the
// pattern's first unit that no case folding touches; in a text of bytes
// searched without case for a pattern that starts with a letter (SQL
// keywords, "CASE "), by AnyFoldedLetter, whose letter is rarer in SQL than
// the blank or letter after it.
template <typename Char>
bool MayOccur(std::basic_string_view<Char> pattern, std::basic_string_view<Char> text,
              bool caseSensitive) {
  const size_t n = pattern.size();
  if (n == 0 || n > text.size()) return n == 0;
  auto matchesAt = [&](size_t at) {
    for (size_t k = 0; k < n; ++k)
      if (!CharsMatch(static_cast<char16_t>(text[at + k]), static_cast<char16_t>(pattern[k]),
                      caseSensitive))
        return false;
    return true;
  };
  const auto first = static_cast<char16_t>(pattern[0]);
  if constexpr (sizeof(Char) == 1) {
    if (!caseSensitive && IsAsciiLetter(first)) {
      const size_t last = text.size() - n;  // the last place an occurrence may start
      return AnyFoldedLetter(text.substr(0, last + 1), static_cast<char>(first | 0x20),
                             matchesAt);
    }
  }
  size_t anchor = 0;
  if (!caseSensitive)
    while (anchor < n && IsAsciiLetter(static_cast<char16_t>(pattern[anchor]))) ++anchor;
  if (anchor == n) {  // letters only: compare folded at every place
    for (size_t at = 0; at + n <= text.size(); ++at)
      if (matchesAt(at)) return true;
    return false;
  }
  for (size_t hit = text.find(pattern[anchor], anchor); hit != text.npos;
       hit = text.find(pattern[anchor], hit + 1)) {
    if (hit + (n - anchor) > text.size()) return false;
    if (matchesAt(hit - anchor)) return true;
  }
  return false;
}

}  // namespace

bool BoolPos(std::string_view subStr, std::string_view mainStr, int32_t& position) {
  position = static_cast<int32_t>(Utf16Pos(subStr, mainStr));
  return position > 0;
}

bool BoolPos(std::string_view subStr, std::string_view mainStr) {
  int32_t position;
  return BoolPos(subStr, mainStr, position);
}

namespace {

// StrIgnorePos over code units of either width: UTF-16 units, or the bytes
// of a text that is all ASCII, whose bytes are its UTF-16 units.
template <typename Char>
int32_t IgnorePosIn(std::basic_string_view<Char> subStr, std::basic_string_view<Char> s,
                    bool caseSensitive, char16_t ignoreInQuoteChar, int32_t startPosition,
                    const TCharSet& acceptedPriorChars, int32_t endPosition,
                    const TCharSet& acceptedSubsequentChars) {
  const int64_t len = std::min<int64_t>(static_cast<int64_t>(s.size()), endPosition);
  const int64_t n = static_cast<int64_t>(subStr.size());
  // Text before position 1 does not exist; a start below it reads from 1.
  const int64_t start = std::max<int32_t>(startPosition, 1);
  if (n > len - start + 1) return 0;
  if (!MayOccur(subStr, s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(len - start + 1)),
                caseSensitive))
    return 0;
  // An empty pattern's first character is code 0, as for a null-terminated text.
  const char16_t first = n > 0 ? static_cast<char16_t>(subStr[0]) : u'\0';

  // Open partial occurrences, each the 1-based index in subStr of the next
  // character it needs.
  std::vector<int64_t> partial;
  bool inQuote = false;
  bool priorOk = acceptedPriorChars.Contains(0);
  for (int64_t i = start; i <= len; ++i) {
    const auto c = static_cast<char16_t>(s[i - 1]);
    if (c == ignoreInQuoteChar) inQuote = !inQuote;
    for (size_t j = partial.size(); j-- > 0;) {
      int64_t& need = partial[j];
      bool keep = false;
      if (CharsMatch(c, static_cast<char16_t>(subStr[need - 1]), caseSensitive)) {
        if (need < n) {
          ++need;
          keep = true;
        } else {
          const bool accepted = i < len ? Accepts(acceptedSubsequentChars, static_cast<char16_t>(s[i]))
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

}  // namespace

int32_t StrIgnorePos(std::u16string_view subStr, std::u16string_view s, bool caseSensitive,
                     char16_t ignoreInQuoteChar, int32_t startPosition,
                     const TCharSet& acceptedPriorChars, int32_t endPosition,
                     const TCharSet& acceptedSubsequentChars) {
  return IgnorePosIn(subStr, s, caseSensitive, ignoreInQuoteChar, startPosition,
                     acceptedPriorChars, endPosition, acceptedSubsequentChars);
}

int32_t StrIgnorePos(std::string_view subStr, std::string_view s, bool caseSensitive,
                     char16_t ignoreInQuoteChar, int32_t startPosition,
                     const TCharSet& acceptedPriorChars, int32_t endPosition,
                     const TCharSet& acceptedSubsequentChars) {
  // An ASCII pattern matches only ASCII units, which decode from ASCII bytes
  // alone, so a text without it in its bytes needs no decoding.
  if (!subStr.empty() && IsAllAscii(subStr) && !MayOccur(subStr, s, caseSensitive)) return 0;
  // An ASCII text is searched in its bytes, which are its UTF-16 units.
  if (IsAllAscii(subStr) && IsAllAscii(s))
    return IgnorePosIn(subStr, s, caseSensitive, ignoreInQuoteChar, startPosition,
                       acceptedPriorChars, endPosition, acceptedSubsequentChars);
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

namespace {

// StrIgnoreStringReplace over code units of either width (see IgnorePosIn).
template <typename Char>
std::basic_string<Char> IgnoreReplaceIn(std::basic_string_view<Char> text,
                                        std::basic_string_view<Char> pattern,
                                        std::basic_string_view<Char> replacement,
                                        TReplaceFlags flags, char16_t ignoreInQuoteChar,
                                        const TBeforeReplaceProc& beforeReplaceProc,
                                        const std::string& original,
                                        const TCharSet& acceptedPriorChars,
                                        const TCharSet& acceptSubseqeutChars, bool& replaced) {
  const bool caseSensitive = (flags & rfIgnoreCase) == 0;
  std::basic_string<Char> result;
  int64_t reached = 1;
  do {
    const int32_t p =
        IgnorePosIn(pattern, text, caseSensitive, ignoreInQuoteChar, static_cast<int32_t>(reached),
                    acceptedPriorChars, kMaxTextPosition, acceptSubseqeutChars);
    if (p == 0) break;
    InvokeIfSet(beforeReplaceProc, original, p);
    result.append(text, reached - 1, p - reached);
    result += replacement;
    reached = p + static_cast<int64_t>(pattern.size());
  } while ((flags & rfReplaceAll) != 0);
  replaced = reached != 1;
  if (replaced && reached - 1 < static_cast<int64_t>(text.size()))
    result.append(text, reached - 1);
  return result;
}

}  // namespace

std::string StrIgnoreStringReplace(std::string_view s, std::string_view oldPattern,
                                   std::string_view newPattern, TReplaceFlags flags,
                                   char16_t ignoreInQuoteChar,
                                   const TBeforeReplaceProc& beforeReplaceProc,
                                   const TCharSet& acceptedPriorChars,
                                   const TCharSet& acceptSubseqeutChars) {
  // An empty pattern could only be "found" on a code-0 character and would
  // then be found again at the same place without end.
  if (oldPattern.empty()) return std::string(s);
  const std::string original = beforeReplaceProc ? std::string(s) : std::string();
  bool replaced = false;
  // ASCII texts are rewritten in their bytes, which are their UTF-16 units
  // (most SQL is ASCII, and a statement with a long id list is long).
  if (IsAllAscii(s) && IsAllAscii(oldPattern) && IsAllAscii(newPattern)) {
    std::string result =
        IgnoreReplaceIn(s, oldPattern, newPattern, flags, ignoreInQuoteChar, beforeReplaceProc,
                        original, acceptedPriorChars, acceptSubseqeutChars, replaced);
    return replaced ? result : std::string(s);
  }
  const std::u16string text = ToUtf16(s);
  const std::u16string pattern = ToUtf16(oldPattern);
  const std::u16string replacement = ToUtf16(newPattern);
  const std::u16string result = IgnoreReplaceIn<char16_t>(
      text, pattern, replacement, flags, ignoreInQuoteChar, beforeReplaceProc, original,
      acceptedPriorChars, acceptSubseqeutChars, replaced);
  return replaced ? FromUtf16(result) : std::string(s);
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace kov::core
