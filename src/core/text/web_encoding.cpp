#include "core/text/web_encoding.h"

#include <array>
#include <functional>

#include "core/text/form_parser.h"
#include "core/text/string_utils.h"
#include "core/text/text_utils.h"
#include "platform/text/regex.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

// Byte offset of the first occurrence of `word` at or after `from`, comparing
// ASCII letters without regard to case; npos when there is none. Unlike
// StrIgnorePos this search knows no quotes (markup text may hold any number
// of apostrophes) and works on the bytes, so text that is not UTF-8 passes
// through the replacements unchanged.
size_t FindNoCase(std::string_view text, std::string_view word, size_t from) {
  if (word.empty() || text.size() < word.size()) return std::string_view::npos;
  for (size_t i = from; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && CharsMatch(static_cast<unsigned char>(text[i + k]),
                                         static_cast<unsigned char>(word[k]), false)) {
      ++k;
    }
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

// The bytes the script literal escaper does not keep as they are: the
// backslash, both quotes, control characters, DEL, < > &, and 0xE2, which
// starts U+2028 and U+2029.
constexpr std::array<bool, 256> kScriptLiteralSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (const unsigned char c : {'\\', '\'', '"', '<', '>', '&', '\x7F', '\xE2'}) table[c] = true;
  return table;
}();

// The characters markup escaping replaces. Every text of a page passes
// through the escaper, so the runs between them are appended whole.
constexpr std::array<bool, 256> kMarkupSpecial = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {'&', '<', '>', '"', '\''}) table[c] = true;
  return table;
}();

void AppendEscapedMarkup(std::string& out, std::string_view text, const char* apostrophe) {
  // Most texts hold none of the five: one look, one append.
  size_t i = 0;
  while (i < text.size() && !kMarkupSpecial[static_cast<unsigned char>(text[i])]) ++i;
  if (i == text.size()) {
    out += text;
    return;
  }
  out.reserve(out.size() + text.size() + 8);
  size_t run = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (!kMarkupSpecial[static_cast<unsigned char>(c)]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += apostrophe;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

std::string EscapeMarkup(std::string_view text, const char* apostrophe) {
  std::string out;
  AppendEscapedMarkup(out, text, apostrophe);
  return out;
}

// A copy with "&zwj;" after the fourth letter of each occurrence of `word`.
// The search goes on behind the letters kept before the joiner, and the
// copy is built in one pass, so the work grows with the text, not with the
// text times the number of occurrences.
std::string BreakWord(std::string_view text, std::string_view word) {
  static constexpr std::string_view kJoiner = "&zwj;";
  std::string out;
  size_t pos = 0;
  for (size_t hit = FindNoCase(text, word, 0); hit != std::string_view::npos;
       hit = FindNoCase(text, word, pos)) {
    if (out.empty()) out.reserve(text.size() + text.size() / 4);
    out.append(text.substr(pos, hit + 4 - pos));
    out.append(kJoiner);
    pos = hit + 4;
  }
  out.append(text.substr(pos));
  return out;
}

bool NeedsPercent(char32_t cp) {
  if (cp < 33 || cp > 128) return true;
  switch (cp) {
    case '*':
    case '<':
    case '>':
    case '#':
    case '%':
    case '"':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
    case '[':
    case ']':
    case '`':
      return true;
    default:
      return false;
  }
}

std::string Utf8Text(std::string_view bytes) { return ToValidUtf8(bytes); }

// Replaces every non-overlapping match, left to right, by what `replacement`
// makes of it.
std::string ReplaceMatches(
    std::string_view text, const platform::Regex& regex,
    const std::function<std::string(const platform::RegexMatch&)>& replacement) {
  std::string out;
  platform::RegexMatch match;
  size_t pos = 0;
  size_t start = 0;
  while (start <= text.size() && regex.Find(text, start, match)) {
    out.append(text.substr(pos, match.begin() - pos));
    out.append(replacement(match));
    pos = match.end();
    start = match.end() > match.begin() ? match.end() : match.end() + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string HTMLEncode(std::string_view AString) {
  std::string out = EscapeMarkup(AString, "&#39;");
  for (std::string_view word : {"script", "window", "alert"}) out = BreakWord(out, word);
  return out;
}

std::string HTMLDecode(std::string_view AString) {
  std::string out = ReplaceAllNoCase(AString, "&lt;", "<");
  out = ReplaceAllNoCase(out, "&gt;", ">");
  out = ReplaceAllNoCase(out, "&quot;", "\"");
  out = ReplaceAllNoCase(out, "&#39;", "'");
  out = ReplaceAllNoCase(out, "&zwj;", "");
  return ReplaceAllNoCase(out, "&amp;", "&");
}

std::string GetXMLString(std::string_view AString) { return EscapeMarkup(AString, "&apos;"); }

void AppendXMLString(std::string& out, std::string_view AString) {
  AppendEscapedMarkup(out, AString, "&apos;");
}

std::string JSHTTPEncode(std::string_view AString) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(AString.size());
  size_t pos = 0;
  while (pos < AString.size()) {
    const char32_t cp = DecodeUtf8(AString, pos);
    if (!NeedsPercent(cp)) {
      AppendUtf8(out, cp);
      continue;
    }
    std::string bytes;
    AppendUtf8(bytes, cp);
    for (unsigned char b : bytes) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string JSHTTPDecode(std::string_view AString) {
  // Plus signs stay plus signs. The decoder is told so directly rather than
  // through a marker text swapped in and out, which would turn a "__PLUS__"
  // the user wrote into "+" and shift the positions in error messages.
  const std::string text = ReplaceAll(AString, "%20", " ");
  // The text is UTF-8 already; it is decoded as it stands rather than through
  // a single-byte code page, so characters outside ASCII survive.
  return Utf8Text(UTF8HTTPDecode(text, false));
}

std::string GetXmlCleaned(std::string_view AXml) {
  auto fixed = [](const char* text) {
    return [text](const platform::RegexMatch&) { return std::string(text); };
  };
  std::string xml(AXml);
  xml = ReplaceMatches(xml, platform::Regex(R"(/>[^<>]*<)"), fixed("/><"));
  {
    // The closing tag at the start of the match stays, followed by "<".
    const std::string input = xml;
    xml = ReplaceMatches(input, platform::Regex(R"((</[^<>/]+>)[^<>]*<)"),
                         [&input](const platform::RegexMatch& m) {
                           return input.substr(m.groups[1].first, m.groups[1].second) + "<";
                         });
  }
  xml = ReplaceMatches(xml, platform::Regex(R"(\?>[^<>]*<)"), fixed("?><"));
  xml = ReplaceMatches(xml, platform::Regex(R"(\A[^<>]*<)"), fixed("<"));
  xml = ReplaceMatches(xml, platform::Regex(R"(>[^<>]*\z)"), fixed(">"));
  return xml;
}

std::string FindStringByRegex(std::string_view str, std::string_view regex) {
  const platform::Regex engine(regex);
  platform::RegexMatch match;
  if (!engine.Find(str, 0, match)) return "";
  return std::string(str.substr(match.begin(), match.end() - match.begin()));
}

std::string JSStringEscape(std::string_view AString) {
  std::string out;
  AppendJSStringEscaped(out, AString);
  return out;
}

void AppendJSStringEscaped(std::string& out, std::string_view AString) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.reserve(out.size() + AString.size());
  // The runs of characters kept as they are go in whole; each other
  // character ends the run before it.
  size_t run = 0;
  for (size_t i = 0; i < AString.size(); ++i) {
    const auto c = static_cast<unsigned char>(AString[i]);
    if (!kScriptLiteralSpecial[c]) continue;
    // U+2028 and U+2029 end a line inside older script engines' literals;
    // any other character starting with 0xE2 is kept.
    if (c == 0xE2) {
      if (i + 2 >= AString.size() || static_cast<unsigned char>(AString[i + 1]) != 0x80) continue;
      const auto last = static_cast<unsigned char>(AString[i + 2]);
      if (last != 0xA8 && last != 0xA9) continue;
      out.append(AString.data() + run, i - run);
      out += last == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      run = i + 1;
      continue;
    }
    out.append(AString.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(AString.data() + run, AString.size() - run);
}

}  // namespace kov::core
