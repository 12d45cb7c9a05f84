/*
 * Case mapping that handles ASCII by arithmetic and everything else through one locale object,
 * created on first use and kept; if creation fails, non-ASCII letters keep their case.
 */
#include "core/text/unicode_case.h"

#include <locale.h>

#include <cwctype>

#include "platform/utf16.h"

namespace kov::core {

namespace {

locale_t Utf8Locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return utf8;
}

}  // namespace

char32_t UnicodeUpper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  const locale_t utf8 = Utf8Locale();
  if (utf8 == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

std::string FoldCaseUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const locale_t utf8 = Utf8Locale();
  for (size_t i = 0; i < text.size();) {
    // DecodeUtf8 advances i, so the loop has no step of its own. Upper-casing can land in ASCII:
    // U+017F becomes S, which the branch below lowers to s.
    char32_t c = UnicodeUpper(kov::DecodeUtf8(text, i));
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c += 32;
    } else if (utf8 != static_cast<locale_t>(0)) {
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
    }
    kov::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace kov::core
