#pragma once

// Byte strings written as hex text, for golden byte layouts in tests.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kov::test_support {

// The bytes of a hex text: each run of hex digits is a byte ("0" to "FF") or
// a string of pairs ("0014"); anything else (blanks, line breaks, "|") is
// only for the reader. So "00 14 | 0A" and "0014 0a" are the same bytes.
inline std::vector<uint8_t> Hex(const std::string& text) {
  auto value = [](char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  auto isHex = [](char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
  };
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size();) {
    if (!isHex(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && isHex(text[end])) ++end;
    const size_t n = end - i;
    if (n == 1) {
      bytes.push_back(static_cast<uint8_t>(value(text[i])));
    } else if (n % 2 == 0) {
      for (size_t k = i; k < end; k += 2)
        bytes.push_back(static_cast<uint8_t>(value(text[k]) * 16 + value(text[k + 1])));
    } else {
      throw std::invalid_argument("odd run of hex digits in \"" + text + "\"");
    }
    i = end;
  }
  return bytes;
}

// The n bytes at bytes as lower-case hex digits, two per byte, nothing
// between them.
inline std::string ToHex(const uint8_t* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

}  // namespace kov::test_support
