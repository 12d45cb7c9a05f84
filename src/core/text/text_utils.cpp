/*
 * Small helpers that split and join delimited text, parse integer lists, escape and cut attribute
 * names, replace substrings, and measure elapsed milliseconds. Work that tests single characters
 * or counts positions goes through UTF-16, while the plain replacements run directly on the UTF-8
 * bytes. Delimited text is handled by a temporary TStringList, so its quoting rules apply here
 * too. Nothing keeps state between calls.
 */
#include "core/text/text_utils.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

// Whole-number parsing as StrToInt reads it: leading blanks, an optional sign,
// decimal digits or hexadecimal after "$" or "0x"; nothing may follow.
bool ParseInt32(std::string_view s, int32_t& value) {
  size_t p = 0;
  while (p < s.size() && s[p] == ' ') ++p;
  bool negative = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  unsigned base = 10;
  if (p < s.size() && s[p] == '$') {
    base = 16;
    ++p;
  } else if (p + 1 < s.size() && s[p] == '0' && (s[p + 1] == 'x' || s[p + 1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Refuses input with no digits left, such as "", "-", "$" or "0x".
  if (p == s.size()) return false;
  uint64_t magnitude = 0;
  for (; p < s.size(); ++p) {
    const char c = s[p];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    // Checking after each digit keeps magnitude within 32 bits, so the next multiply by 16 cannot
    // overflow 64 bits however long the input is.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (base == 10) {
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
    if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
    value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                          : static_cast<int64_t>(magnitude));
  } else {
    // Hexadecimal fills all 32 bits, so $FFFFFFFF reads as -1.
    const auto bits = static_cast<uint32_t>(magnitude);
    // Negation is done unsigned, where wrapping is defined: "-$1" gives 0xFFFFFFFF, which is -1.
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  return true;
}

}  // namespace

// Parsing finishes in a separate list before strings is cleared, so input may point into an entry
// of strings. The temporary list also supplies the default quote character and non-strict mode,
// whatever strings has set.
void Split(char16_t delimiter, std::string_view input, TStringList& strings) {
  TStringList parsed;
  parsed.SetDelimiter(delimiter);
  parsed.SetDelimitedText(input);
  strings.Clear();
  strings.AddStrings(parsed);
}

// An item that does not parse becomes -1 rather than being dropped, so results stay aligned with
// the items; a caller cannot tell it from a real -1.
intUtilArray strToIntArray(std::string_view str, char16_t delim) {
  TStringList items;
  Split(delim, str, items);
  intUtilArray out;
  out.reserve(items.Count());
  for (int32_t i = 0; i < items.Count(); ++i) {
    int32_t value;
    out.push_back(ParseInt32(items[i], value) ? value : -1);
  }
  return out;
}

// Fills the tokens in order from runs of non-delimiters, so repeated delimiters never produce an
// empty token. A null pointer skips one run. When the text runs out, the remaining targets are set
// to empty and the result is false; surplus text is ignored.
bool XTokensviaDelimitedStr(std::string_view str, const TCharSet& delimiterSet,
                            const std::vector<PString>& tokens) {
  const std::u16string u = ToUtf16(str);
  bool result = true;
  size_t p = 0;
  for (const PString token : tokens) {
    while (p < u.size() && delimiterSet.Contains(u[p])) ++p;
    const size_t start = p;
    while (p < u.size() && !delimiterSet.Contains(u[p])) ++p;
    if (p == start) result = false;
    if (token != nullptr) *token = FromUtf16(std::u16string_view(u).substr(start, p - start));
  }
  return result;
}

// The list is unsorted by default, so order and duplicates are kept.
std::string CommaTextstrArray(const std::vector<std::string>& strings) {
  TStringList list;
  for (const auto& s : strings) list.Add(s);
  return list.CommaText();
}

// A doubled separator stands for a literal one in the left part, and the first lone one splits.
// With '.', "a..b.c" gives "a.b" and "c". The right part is copied as it stands, doubled
// separators included, and is empty when no lone separator exists.
void SplitAttributeNameToFirstSeparator(std::string_view aAttrName, std::string& aLeftPart,
                                        std::string& aRightPart, char16_t aSeparator) {
  const std::u16string u = ToUtf16(aAttrName);
  std::u16string left;
  size_t p = 0;
  for (; p < u.size(); ++p) {
    if (u[p] != aSeparator) {
      left += u[p];
      continue;
    }
    if (p + 1 < u.size() && u[p + 1] == aSeparator) {
      left += aSeparator;
      ++p;
      continue;
    }
    ++p;  // the lone separator is dropped
    break;
  }
  aLeftPart = FromUtf16(left);
  aRightPart = FromUtf16(std::u16string_view(u).substr(std::min(p, u.size())));
}

// Doubles each aEscChar, the form SplitAttributeNameToFirstSeparator undoes in its left part:
// "a.b" becomes "a..b". Text from the first zero byte on is dropped.
std::string TransformAttributeName(std::string_view aAttrName, char16_t aEscChar) {
  aAttrName = aAttrName.substr(0, aAttrName.find('\0'));
  const std::u16string u = ToUtf16(aAttrName);
  std::u16string out;
  out.reserve(u.size());
  for (const char16_t c : u) {
    out += c;
    if (c == aEscChar) out += c;
  }
  return FromUtf16(out);
}

// Both ends are inclusive and count UTF-16 units from 1. An end past the text is cut back: for six
// units, 5 to 10 appends two. An empty or reversed range appends nothing.
void AppendStringSegment(std::string& dest, std::string_view fullSrc, int32_t startPos,
                         int32_t endPos) {
  const int64_t e = std::min<int64_t>(endPos, Utf16Length(fullSrc));
  const int64_t count = e - startPos + 1;
  if (count > 0) dest += Utf16Copy(fullSrc, startPos, count);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would be found at the same place forever.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the match, so inserted text is never rescanned and matches do not
    // overlap: "aaa" with "aa" to "b" gives "ba".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  // Here at is the place being tested and pos the start of text not yet copied; they meet again
  // after each match.
  for (size_t at = 0; at + from.size() <= text.size();) {
    if (SameText(text.substr(at, from.size()), from)) {
      out.append(text.substr(pos, at - pos)).append(to);
      at += from.size();
      pos = at;
    } else {
      ++at;
    }
  }
  out.append(text.substr(pos));
  return out;
}

// Works on escape sequences spelled out as characters: backslash, r, backslash, n becomes
// backslash, n. Real CR and LF bytes pass through unchanged.
std::string ReplaceCRLFWithLF(std::string_view str) {
  static constexpr std::string_view kEscapedCrLf = "\\r\\n";
  std::string out;
  out.reserve(str.size());
  size_t p = 0;
  while (true) {
    const size_t at = str.find(kEscapedCrLf, p);
    if (at == std::string_view::npos) break;
    out.append(str.substr(p, at - p)).append("\\n");
    p = at + kEscapedCrLf.size();
  }
  out.append(str.substr(p));
  return out;
}

// The tolerance is inclusive. A NaN on either side gives false, and so do two equal infinities,
// whose difference is NaN.
bool DoubleEqual(double alhs, double arhs, double aEps) { return std::fabs(alhs - arhs) <= aEps; }

uint32_t GetTickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Keeps the low 32 bits, so the count wraps about every 49.7 days; only differences between
  // readings mean anything.
  return static_cast<uint32_t>(ms.count());
}

uint32_t GetTicksPassedSince(uint32_t lastTickCount, uint32_t now) {
  if (now >= lastTickCount) return now - lastTickCount;
  return (0xFFFFFFFFu - lastTickCount) + now;
}

uint32_t GetTicksPassedSince(uint32_t lastTickCount) {
  return GetTicksPassedSince(lastTickCount, GetTickCount());
}

// Creates just the last path level, so the parent must exist. A failure reported through the error
// code is dropped, and the caller gets no sign of it.
void ExceptmkDir(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::create_directory(directory, ignored);
}

}  // namespace kov::core
