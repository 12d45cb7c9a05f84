/*
 * Converts between ASCII bytes and little-endian UTF-16 units, in SSE2 blocks first and then one
 * character at a time for what is left. Narrowing stops at the first unit that is not ASCII and
 * reports how far it got, while widening runs through the whole text and gives its verdict at the
 * end.
 */
#include "platform/text/ascii_units.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kov {

namespace {
// The vector paths store units in memory order, which is little-endian.
constexpr bool kVectors = std::endian::native == std::endian::little;
}  // namespace

size_t NarrowAsciiUnits(const uint8_t* units, size_t count, char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  if constexpr (kVectors) {
    // A unit is ASCII when none of its bits outside 0x7F is set; only then
    // are units packed to bytes (the pack saturates as signed, so a unit of
    // 0x8000 or more would become 0).
    const __m128i outside = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const auto ascii = [&](__m128i units8) {
      return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units8, outside), zero)) == 0xFFFF;
    };
    for (; i + 16 <= count; i += 16) {
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i + 16));
      // One test covers both halves, since a stray bit in either survives the OR. Breaking leaves
      // i at the block's start for the smaller steps to find the exact unit: with unit 21 of 40
      // not ASCII, this loop copies 16, the next none, the last five, and the answer is 21.
      if (!ascii(_mm_or_si128(low, high))) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    for (; i + 8 <= count; i += 8) {
      const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 2 * i));
      if (!ascii(eight)) break;
      // Only the low eight bytes are stored, so the write stays within out's count bytes.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight, eight));
    }
  }
#endif
  for (; i < count; ++i) {
    const unsigned unit = units[2 * i] | static_cast<unsigned>(units[2 * i + 1]) << 8;
    if (unit >= 0x80) break;
    out[i] = static_cast<char>(unit);
  }
  return i;
}

bool WidenAsciiText(const char* text, size_t count, uint8_t* out) {
  size_t i = 0;
  int high = 0;
#if defined(__SSE2__)
  if constexpr (kVectors) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      // Gathers the top bit of each byte; a nonzero value at the end means some byte was 0x80 or
      // more.
      high |= _mm_movemask_epi8(bytes);
      // Interleaving with zero makes each byte the low half of its unit: 0x41 becomes 41 00.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                       _mm_unpackhi_epi8(bytes, zero));
    }
    // Fewer than 16 bytes are left here, so one step of eight is enough.
    if (i + 8 <= count) {
      const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + i));
      high |= _mm_movemask_epi8(bytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(bytes, zero));
      i += 8;
    }
  }
#endif
  for (; i < count; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    high |= byte & 0x80;
    out[2 * i] = byte;
    out[2 * i + 1] = 0;
  }
  return high == 0;
}

}  // namespace kov
