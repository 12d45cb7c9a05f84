#pragma once

// ASCII text to and from little-endian UTF-16 units, eight or sixteen
// characters at a time where the processor has SSE2. A schema's names and
// texts are nearly all ASCII, and every logon reads thousands of them from
// the schema cache and writes them back at its close.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kov {

// Copies the leading units of `units` (count of them, little-endian) that
// are below 0x80 as bytes to `out`, which holds count bytes; answers how
// many it copied (count when all are ASCII).
size_t NarrowAsciiUnits(const uint8_t* units, size_t count, char* out);

// Writes each of the count bytes of `text` as a little-endian UTF-16 unit
// to `out`, which holds 2 * count bytes, and answers whether all of them
// were ASCII (when not, what `out` holds is of no use).
bool WidenAsciiText(const char* text, size_t count, uint8_t* out);

// Whether every byte of the text is below 0x80: asked of nearly every text
// the server writes into a reply and of every SQL text it searches, most
// of them short or empty, so it is inline and reads eight bytes a step.
inline bool IsAllAscii(std::string_view text) {
  const char* p = text.data();
  size_t left = text.size();
  uint64_t seen = 0;
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    seen |= word;
  }
  for (; left > 0; ++p, --left) seen |= static_cast<unsigned char>(*p);
  return (seen & 0x8080808080808080u) == 0;
}

}  // namespace kov
