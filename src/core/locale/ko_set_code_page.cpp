#include "core/locale/ko_set_code_page.h"

#include <cstring>
#include <string_view>

#include "core/locale/code_pages.h"
#include "platform/text/code_page.h"
#include "platform/exception.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

constexpr uint32_t kCpUtf16Le = 1200;

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string Utf16LeBytes(std::u16string_view units) {
  std::string bytes(units.size() * 2, '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return bytes;
}

// The units in codePage (a known code page other than UTF-16LE). A lone
// surrogate is no character at all, so it becomes the default character in
// every code page, UTF-8 included.
std::string EncodeUnits(std::u16string_view units, uint32_t codePage, bool bestFit,
                        bool& usedDefault) {
  std::string out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    if (end > start) {
      out += platform::Utf8ToCodePage(FromUtf16(units.substr(start, end - start)), codePage,
                                      &usedDefault, bestFit);
    }
  };
  for (size_t i = 0; i < units.size(); ++i) {
    if (IsHighSurrogate(units[i]) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
      flush(i);
      out += platform::Utf8ToCodePage("?", codePage);
      usedDefault = true;
      start = i + 1;
    }
  }
  flush(units.size());
  return out;
}

// The UTF-16 units of a tagged text; bytes its code page does not define
// become U+FFFD. Raises kov::Exception for an unknown code page.
std::u16string DecodeTagged(const TCodePageString& s) {
  if (s.CodePage != kCpUtf16Le) {
    const uint32_t codePage = s.CodePage == 0 ? DefaultAnsiCodePage() : s.CodePage;
    return ToUtf16(platform::CodePageToUtf8(s.Bytes, codePage));
  }
  // Two-byte characters are UTF-16 already; they are taken as they are.
  std::u16string units;
  units.reserve(s.Bytes.size() / 2 + 1);
  for (size_t i = 0; i + 1 < s.Bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(s.Bytes[i]) |
                                   (static_cast<unsigned char>(s.Bytes[i + 1]) << 8));
  }
  if (s.Bytes.size() % 2 != 0) units += u'\xFFFD';
  return units;
}

}  // namespace

int32_t KOCharFromWChar(char* charDest, int32_t destBytes, const char16_t* wcharSource,
                        int32_t srcChars, uint32_t codePage, bool* usedDefaultChars,
                        uint32_t flags) {
  if (usedDefaultChars != nullptr) *usedDefaultChars = false;
  if (wcharSource == nullptr || srcChars == 0 || destBytes < 0) return 0;
  size_t count = srcChars > 0 ? static_cast<size_t>(srcChars) : 0;
  if (srcChars < 0) {
    while (wcharSource[count] != 0) ++count;
    ++count;  // the terminator is converted too
  }
  const std::u16string_view units(wcharSource, count);
  if (codePage == 0) codePage = DefaultAnsiCodePage();
  if (platform::FindCodePage(codePage) == nullptr) return 0;
  std::string out;
  bool usedDefault = false;
  if (codePage == kCpUtf16Le) {
    out = Utf16LeBytes(units);
  } else {
    out = EncodeUnits(units, codePage, (flags & WC_NO_BEST_FIT_CHARS) == 0, usedDefault);
  }
  if (usedDefaultChars != nullptr) *usedDefaultChars = usedDefault;
  if (destBytes == 0) return static_cast<int32_t>(out.size());
  if (out.size() > static_cast<size_t>(destBytes) || charDest == nullptr) return 0;
  std::memcpy(charDest, out.data(), out.size());
  return static_cast<int32_t>(out.size());
}

bool KOSetCodePage(TCodePageString& s, uint16_t codePage, bool convert) {
  if (s.Bytes.empty() || s.CodePage == codePage) return true;
  bool result = true;
  if (convert) {
    std::u16string units;
    try {
      units = DecodeTagged(s);
    } catch (const Exception&) {
      return false;  // unknown code page of the text: it stays as it was
    }
    const auto count = static_cast<int32_t>(units.size());
    // The first pass forbids best fit and only measures, to learn whether
    // every character has an exact equivalent.
    bool usedDefault = false;
    if (KOCharFromWChar(nullptr, 0, units.data(), count, codePage, &usedDefault,
                        WC_NO_BEST_FIT_CHARS) == 0) {
      return false;  // unknown target code page: the text stays as it was
    }
    result = !usedDefault;
    const int32_t length =
        KOCharFromWChar(nullptr, 0, units.data(), count, codePage, &usedDefault, 0);
    std::string bytes(length, '\0');
    KOCharFromWChar(bytes.data(), length, units.data(), count, codePage, &usedDefault, 0);
    result = result && !usedDefault;
    s.Bytes = std::move(bytes);
  }
  if (!s.Bytes.empty()) s.CodePage = codePage;
  return result;
}

}  // namespace kov::core
