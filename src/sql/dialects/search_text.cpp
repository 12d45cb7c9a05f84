/*
 * Turns typed search words into one quoted, comma-joined list of terms. Both public converters run
 * the same DeGoogle template and differ only in the predicate that decides which UTF-16 units
 * belong to a word, so splitting, operator escaping and the ADV: bypass stay alike. Text is split
 * as UTF-16 and converted back at the end.
 */
#include "sql/dialects/search_text.h"

#include <array>
#include <string_view>

#include "core/text/sql_text.h"
#include "platform/text/regex.h"
#include "platform/utf16.h"
#include "sql/expressions/text_case.h"

namespace kov::sql {

namespace {

constexpr const char* kNoMatchWord = "ZZZABIGOLDSTRINGTHATIDOUBTWILLEXISTANYWHERE";

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Blanks and control characters, as a trim removes them.
std::u16string TrimBlanks(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

bool IsOperator(const std::string& word) {
  static constexpr std::array<const char*, 5> kOperators = {"AND", "OR", "NEAR", "WITHIN", "NOT"};
  for (const char* op : kOperators)
    if (SameText(word, op)) return true;
  return false;
}

template <class IsWordChar>
std::string DeGoogle(const std::string& GFStr, IsWordChar isWordChar) {
  std::u16string s = TrimBlanks(ToUtf16(GFStr));
  // A leading quote means the text arrived as a quoted literal; it is unwrapped here because the
  // result is quoted again at the end.
  if (!s.empty() && s[0] == u'\'') s = ToUtf16(core::UnQuotedStr(FromUtf16(s), u'\''));
  s += u"  ";
  std::u16string query;
  if (s.size() >= 4 && SameText(FromUtf16(s.substr(0, 4)), "ADV:")) {
    query = s.substr(4);
  } else {
    size_t i = 0;
    while (i < s.size()) {
      if (!isWordChar(s[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < s.size() && isWordChar(s[j])) ++j;
      std::u16string word = s.substr(i, j - i);
      // Braces make an operator an ordinary search word, whatever its case: cats and dogs becomes
      // cats,{and},dogs.
      if (IsOperator(FromUtf16(word))) word = u"{" + word + u"}";
      if (!query.empty()) query += u",";
      query += word;
      i = j;
    }
  }
  std::string result = FromUtf16(TrimBlanks(query));
  // Text without any word, such as "!!!" or a bare "ADV:", still has to give a term, so a word not
  // expected in the data stands in.
  if (result.empty()) result = kNoMatchWord;
  return core::QuotedStr(result);
}

}  // namespace

bool AlphaNumeric(char16_t Achr) {
  // Half of a surrogate pair cannot be converted alone, so a letter outside the BMP separates
  // words.
  if (Achr >= 0xD800 && Achr <= 0xDFFF) return false;
  if (Achr < 0x80) return IsAsciiAlnum(Achr);
  static const platform::Regex kWordChar("\\A[\\p{L}\\p{N}\\p{Mc}\\p{Mn}]\\z");
  platform::RegexMatch match;
  return kWordChar.Find(FromUtf16(std::u16string(1, Achr)), 0, match);
}

std::string orclDeGoogle(const std::string& GFStr) { return DeGoogle(GFStr, IsAsciiAlnum); }

std::string SQLDeGoogle(const std::string& GFStr) { return DeGoogle(GFStr, AlphaNumeric); }

}  // namespace kov::sql
