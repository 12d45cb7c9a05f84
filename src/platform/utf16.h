#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Strings are UTF-8 throughout the system. Where an observable result counts
// UTF-16 code units (positions, lengths, hashes and stream forms that peers
// see), these helpers convert. Invalid UTF-8 and lone surrogates become
// U+FFFD, so every result is well-formed.
namespace kov {

std::u16string ToUtf16(std::string_view utf8);
std::string FromUtf16(std::u16string_view utf16);

// Number of UTF-16 code units the UTF-8 text takes.
int64_t Utf16Length(std::string_view utf8);

// The part of `utf8` that starts at 1-based UTF-16 position `index` and is at
// most `count` code units long; positions outside the text give less or
// nothing, as a 1-based copy does. A surrogate pair cut in half by the range
// becomes U+FFFD.
std::string Utf16Copy(std::string_view utf8, int64_t index, int64_t count);

// 1-based UTF-16 position of the first occurrence of `sub` in `text`, 0 when
// absent or when `sub` is empty.
int64_t Utf16Pos(std::string_view sub, std::string_view text);

// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values
// above U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// Appends the UTF-8 form of the UTF-16 units `unitAt(i)` answers for i from
// `from` up to `count`: a surrogate pair is one code point, a lone
// surrogate becomes U+FFFD. For sources that hold units other than as a
// u16string (little-endian bytes in a buffer).
template <typename UnitAt>
void AppendUtf8FromUnits(std::string& out, size_t from, size_t count, UnitAt unitAt) {
  for (size_t i = from; i < count; ++i) {
    char32_t u = unitAt(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD here
  }
}

// Decodes one code point from `text` at byte offset `pos` and advances `pos`;
// invalid or truncated sequences give U+FFFD and advance by one byte.
char32_t DecodeUtf8(std::string_view text, size_t& pos);

// The bytes as UTF-8 text: every invalid or truncated sequence becomes U+FFFD.
std::string ToValidUtf8(std::string_view bytes);

}  // namespace kov
