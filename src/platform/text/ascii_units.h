#pragma once

// ASCII text to and from little-endian UTF-16 units, sixteen characters at
// a time where the processor has SSE2. A schema's names and texts are
// nearly all ASCII, and every logon reads thousands of them from the schema
// cache and writes them back at its close.

#include <cstddef>
#include <cstdint>

namespace kov {

// Copies the leading units of `units` (count of them, little-endian) that
// are below 0x80 as bytes to `out`, which holds count bytes; answers how
// many it copied (count when all are ASCII).
size_t NarrowAsciiUnits(const uint8_t* units, size_t count, char* out);

// Whether each of the count bytes is below 0x80.
bool IsAsciiText(const char* text, size_t count);

// Writes each of the count ASCII bytes of `text` as a little-endian UTF-16
// unit to `out`, which holds 2 * count bytes.
void WidenAsciiText(const char* text, size_t count, uint8_t* out);

}  // namespace kov
