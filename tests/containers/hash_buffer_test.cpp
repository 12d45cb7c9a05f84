// The byte-buffer and UTF-16 string hashes against the textbook ELF hash.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "containers/handlers.h"
#include "platform/utf16.h"

namespace kov::containers {
namespace {

// Each byte is added after a shift by four bits; the top four bits are then folded into bits 4 to
// 7 and cleared, so h stays below 2^28 between bytes. Starting from 0x0FFFFFFF, a zero byte gives
// 0xFFFFFFF0 and then 0x0FFFFF00.
uint32_t TextbookElf(const uint8_t* p, size_t n) {
  uint32_t h = 0;
  for (size_t i = 0; i < n; ++i) {
    h = (h << 4) + p[i];
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

TEST(HashBufferOracle, RandomBuffers) {
  std::mt19937 rng(3);
  for (int32_t round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 63, so empty buffers can occur; the fixed seed repeats the same data
    // on each run.
    std::vector<uint8_t> buf(rng() % 64);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(static_cast<uint32_t>(HashBuffer(buf.data(), static_cast<int32_t>(buf.size()))),
              TextbookElf(buf.data(), buf.size()));
  }
}

// Mixed ASCII, two-, three- and four-byte characters, with and without
// folding a-z.
TEST(HashBufferOracle, Utf16StringHash) {
  const char* pieces[] = {"a", "Z", "q", "_", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "7"};
  std::mt19937 rng(4);
  for (int32_t round = 0; round < 2000; ++round) {
    std::string text;
    for (uint32_t i = rng() % 20; i > 0; --i) text += pieces[rng() % 8];
    for (bool fold : {false, true}) {
      // The bytes of multi-byte characters lie outside a-z, so folding the UTF-8 text leaves them
      // alone.
      std::string folded = text;
      if (fold)
        for (char& c : folded)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      const std::u16string units = ToUtf16(folded);
      std::vector<uint8_t> bytes;
      // Low byte first: U+20AC becomes AC 20. A four-byte character gives two units, hence four
      // bytes.
      for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
      }
      ASSERT_EQ(static_cast<uint32_t>(HashUtf16(text, fold)),
                TextbookElf(bytes.data(), bytes.size()))
          << text;
    }
  }
}

}  // namespace
}  // namespace kov::containers
