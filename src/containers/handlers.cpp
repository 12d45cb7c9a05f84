#include "containers/handlers.h"

#include <bit>
#include <cstring>

#include "platform/utf16.h"

namespace kov::containers {

namespace {

// Branch-free form of the ELF step: the top nibble is folded into bits 4..7
// and cleared (a branch on it mispredicts about half the time).
inline uint32_t ElfStep(uint32_t h, uint8_t byte) {
  h = (h << 4) + byte;
  h ^= (h >> 24) & 0xF0u;
  return h & 0x0FFFFFFFu;
}

char32_t FoldAscii(char32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool IsContinuationAt(std::string_view s, size_t k) {
  return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
}

// Where the code-point comparison may start: past the longest common byte
// prefix, backed up to a byte that is no continuation byte in either string.
// No UTF-8 sequence (valid or not) decodes across such a byte, so the prefix
// before it decodes alike in both strings and needs no decoding.
size_t CommonStart(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  size_t m = 0;
  bool found = false;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time; the lowest differing bit marks the first
    // differing byte.
    for (; m + 8 <= n; m += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + m, 8);
      std::memcpy(&y, b.data() + m, 8);
      if (x != y) {
        m += static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    while (m < n && a[m] == b[m]) ++m;
  }
  while (m > 0 && (IsContinuationAt(a, m) || IsContinuationAt(b, m))) --m;
  return m;
}

int32_t CompareByCodePoints(std::string_view a, std::string_view b, bool fold) {
  // Equal bytes decode (and fold) alike, so both forms skip the common
  // prefix without decoding it.
  size_t i = CommonStart(a, b);
  // Common case: the strings part at an ASCII character, or one ends.
  const bool aEnds = i == a.size(), bEnds = i == b.size();
  if (aEnds || bEnds) {
    if (aEnds && bEnds) return 0;
    if (aEnds && static_cast<unsigned char>(b[i]) < 0x80) return -1;
    if (bEnds && static_cast<unsigned char>(a[i]) < 0x80) return 1;
  } else if (!fold) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca < 0x80 && cb < 0x80 && ca != cb) return ca < cb ? -1 : 1;
  }
  size_t j = i;
  while (i < a.size() && j < b.size()) {
    // Fast path: equal ASCII bytes (after folding) need no decoding.
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      const char32_t x = fold ? FoldAscii(ca) : ca, y = fold ? FoldAscii(cb) : cb;
      if (x != y) return x < y ? -1 : 1;
      ++i, ++j;
      continue;
    }
    char32_t x = DecodeUtf8(a, i), y = DecodeUtf8(b, j);
    if (fold) x = FoldAscii(x), y = FoldAscii(y);
    if (x != y) return Utf16OrderKey(x) < Utf16OrderKey(y) ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

int32_t HashBuffer(const void* data, int32_t length, int32_t hashVal) {
  auto h = static_cast<uint32_t>(hashVal);
  const auto* p = static_cast<const uint8_t*>(data);
  for (int32_t i = 0; i < length; ++i) h = ElfStep(h, p[i]);
  return static_cast<int32_t>(h);
}

int32_t HashBuffer(const void* data, int32_t length) {
  return length <= 0 ? 0 : HashBuffer(data, length, 0);
}

int32_t CompareUtf16Ordinal(std::string_view a, std::string_view b) {
  return CompareByCodePoints(a, b, false);
}

int32_t CompareUtf16OrdinalNoCase(std::string_view a, std::string_view b) {
  return CompareByCodePoints(a, b, true);
}

int32_t HashUtf16(std::string_view text, bool foldAscii) {
  uint32_t h = 0;
  auto unit = [&h](uint16_t u) {
    h = ElfStep(h, static_cast<uint8_t>(u & 0xFF));
    h = ElfStep(h, static_cast<uint8_t>(u >> 8));
  };
  for (size_t pos = 0; pos < text.size();) {
    // ASCII needs no decoding: its UTF-16 unit is the byte, high byte 0.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      h = ElfStep(h, static_cast<uint8_t>(foldAscii ? FoldAscii(byte) : byte));
      h = ElfStep(h, 0);
      ++pos;
      continue;
    }
    char32_t cp = DecodeUtf8(text, pos);
    if (foldAscii) cp = FoldAscii(cp);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<uint16_t>(cp));
    }
  }
  return static_cast<int32_t>(h);
}

}  // namespace kov::containers
