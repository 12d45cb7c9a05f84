/*
 * Converts between UTF-8 and UTF-16, and measures, cuts and searches UTF-8 text in UTF-16 code
 * units. DecodeUtf8 and AppendUtf8 handle one code point at a time and the rest is built on them,
 * so malformed input is replaced in the same way throughout.
 */
#include "platform/utf16.h"

namespace kov {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

// The size of the value picks the number of bytes, and each trailing byte carries six bits: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// pos must lie inside the text, as the first byte is read without a check. Each call advances pos
// by at least one, which is what ends the callers' loops.
char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const auto c0 = static_cast<unsigned char>(text[pos]);
  if (c0 < 0x80) {
    ++pos;
    return c0;
  }
  int extra;
  char32_t cp;
  // The smallest value that needs this many bytes. It refuses overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  char32_t min;
  if ((c0 & 0xE0) == 0xC0) {
    extra = 1, cp = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    extra = 2, cp = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    extra = 3, cp = c0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i) {
    if (pos + i >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos + i]))) {
      // Only the lead byte is passed over and the next byte is decoded afresh, so a text ending in
      // E2 82 gives two U+FFFD.
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += extra + 1;
  return cp;
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: no sequence gives more units than it has bytes.
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t cp = DecodeUtf8(utf8, pos);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string FromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  AppendUtf8FromUnits(out, 0, utf16.size(), [utf16](size_t i) -> char32_t { return utf16[i]; });
  return out;
}

int64_t Utf16Length(std::string_view utf8) {
  int64_t n = 0;
  for (size_t pos = 0; pos < utf8.size();) n += DecodeUtf8(utf8, pos) >= 0x10000 ? 2 : 1;
  return n;
}

std::string Utf16Copy(std::string_view utf8, int64_t index, int64_t count) {
  // Moving the start to 1 does not shorten count: index 0 with count 3 gives the first three
  // units.
  if (index < 1) index = 1;
  if (count <= 0) return {};
  const std::u16string u = ToUtf16(utf8);
  const auto len = static_cast<int64_t>(u.size());
  // substr throws on a start past the end, so that case leaves here; a count past the end is cut
  // by substr itself.
  if (index > len) return {};
  return FromUtf16(std::u16string_view(u).substr(index - 1, count));
}

int64_t Utf16Pos(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  // Searched in UTF-16 so that invalid bytes count exactly as the conversion does.
  const auto at = ToUtf16(text).find(ToUtf16(sub));
  return at == std::u16string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

std::string ToValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) AppendUtf8(text, DecodeUtf8(bytes, pos));
  return text;
}

}  // namespace kov
