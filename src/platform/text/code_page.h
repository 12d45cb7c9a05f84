#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Conversions between Windows code pages and UTF-8, standing in for the
// operating system's code-page functions. Multi-byte code pages go through
// glibc iconv; single-byte code pages go through tables of our own, built once
// from iconv and completed where Windows maps bytes that iconv rejects.
namespace kov::platform {

inline constexpr uint32_t kCpOemSymbolic = 1;  // the symbolic name of the OEM code page
inline constexpr uint32_t kCpUtf7 = 65000;
inline constexpr uint32_t kCpUtf8 = 65001;

struct CodePageInfo {
  uint32_t code_page;
  const char* iconv_name;
  // Largest number of bytes of one character, as Windows reports it; 0 when
  // Windows reports nothing for this code page.
  int max_char_size;
  // Windows maps the bytes 0x80..0x9F that the code page leaves undefined to
  // the C1 controls of the same number (U+0081 for 0x81 and so on).
  bool c1_for_undefined;
};

// The entry of a code page number, or nullptr when it is not known here.
const CodePageInfo* FindCodePage(uint32_t code_page);

// Code page of a charset name as iconv or nl_langinfo(CODESET) spell it
// ("UTF-8", "ISO-8859-1", "cp1252", "windows-1252"); 0 when unknown. Letter
// case, '-' and '_' are ignored.
uint32_t CodePageFromCharset(std::string_view charset);

// Decodes `bytes` of `code_page` into UTF-8. Bytes the code page does not
// define become U+FFFD and set *invalid_bytes. Raises kov::Exception for a
// code page that is not known.
std::string CodePageToUtf8(std::string_view bytes, uint32_t code_page,
                           bool* invalid_bytes = nullptr);

// Encodes UTF-8 text into `code_page`. A base character followed by combining
// characters is written as the precomposed character when the code page holds
// that (not for the Unicode encodings). A character the code page cannot hold
// becomes the default character "?" and sets *used_default_char (invalid UTF-8
// counts as U+FFFD). With `best_fit`, such a character is first replaced by a
// look-alike from the system's transliteration ("\u0141" may become "L",
// "\u20AC" "EUR"), which does not count as the default character; only a
// character without one becomes "?". Raises kov::Exception for a code page
// that is not known.
std::string Utf8ToCodePage(std::string_view utf8, uint32_t code_page,
                           bool* used_default_char = nullptr, bool best_fit = false);

// Whether Utf8ToCodePage answers the text as it is, without asking it to:
// the text is ASCII and the code page writes ASCII as itself. Raises
// kov::Exception for a code page that is not known, as Utf8ToCodePage does
// for such a text.
bool EncodesAsItself(std::string_view utf8, uint32_t code_page);

}  // namespace kov::platform
