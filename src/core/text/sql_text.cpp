/*
 * Builds and repairs small pieces of SQL text. The functions share no state and each returns a new
 * string; UnQuotedStr, given the single quote, undoes what QuotedStr writes. None of them parses
 * SQL: they only join, copy or scan characters.
 */
#include "core/text/sql_text.h"

#include "platform/utf16.h"

namespace kov::core {

std::string SQLAnd(std::string_view str1, std::string_view str2) {
  if (str1.empty()) return std::string(str2);
  if (str2.empty()) return std::string(str1);
  std::string out;
  out.reserve(str1.size() + str2.size() + 12);
  // The parentheses keep an "or" inside one condition from binding across the "and", as in (a=1 or
  // b=2) and (c=3).
  out.append("(").append(str1).append(") and (").append(str2).append(")");
  return out;
}

std::string UnQuotedStr(std::string_view srcString, char16_t quoteChar) {
  if (srcString.empty()) return {};
  const std::u16string src = ToUtf16(srcString);
  std::u16string out;
  size_t i = src[0] == quoteChar ? 1 : 0;
  while (i < src.size()) {
    if (src[i] == quoteChar) {
      if (i + 1 < src.size() && src[i + 1] == quoteChar) {
        out += quoteChar;
        i += 2;
        continue;
      }
      break;
    }
    out += src[i++];
  }
  return FromUtf16(out);
}

// Brackets are ASCII, and UTF-8 never uses ASCII bytes inside a multi-byte
// character, so the text is scanned byte by byte.
std::string Bracketsfixed(std::string_view aStr) {
  std::string out(aStr);
  std::string pending;  // innermost closer last
  for (char& c : out) {
    if (c == '[') {
      pending.push_back(']');
    } else if (c == '(') {
      pending.push_back(')');
    } else if (c == ')' || c == ']') {
      if (pending.empty()) {
        c = ' ';
      } else {
        // In "([)" the round closer becomes a square one, and the append after the loop adds the
        // missing round one, giving "([])".
        c = pending.back();
        pending.pop_back();
      }
    }
  }
  out.append(pending.rbegin(), pending.rend());
  return out;
}

std::string QuotedStr(std::string_view s) {
  std::string result = "'";
  for (char c : s) {
    if (c == '\'') result += '\'';
    result += c;
  }
  result += '\'';
  return result;
}

}  // namespace kov::core
