// GUIDs: the braced text form against Python's uuid module (bytes_le is the
// platform's in-memory GUID layout), and the version and variant bits of new
// random identifiers.

#include "platform/guid.h"

#include <gtest/gtest.h>

#include <set>

#include "support/run_command.h"

namespace kov::platform {
namespace {

// Writes the bytes as 32 hex digits in memory order, high nibble first, and leaves the swapping of
// the first three groups to bytes_le. The cut at the newline drops the line end that print adds.
std::string PythonGuidText(const GuidBytes& g) {
  std::string hex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (uint8_t b : g) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  const std::string out = test_support::RunCommand(
      "/usr/bin/python3 -c \"import uuid; print('{' + str(uuid.UUID(bytes_le=bytes.fromhex('" +
      hex + "'))).upper() + '}')\"");
  return out.substr(0, out.find('\n'));
}

TEST(Guid, TextFormMatchesTheLittleEndianGroupsOfThePlatformLayout) {
  GuidBytes counting{};
  for (uint8_t i = 0; i < 16; ++i) counting[i] = i;
  // Bytes 0 to 3 read as a little-endian number give 03020100, 4 and 5 give 0504, 6 and 7 give
  // 0706; the last eight keep their order.
  EXPECT_EQ(GuidToString(counting), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
  GuidBytes high{};
  for (uint8_t i = 0; i < 16; ++i) high[i] = static_cast<uint8_t>(0xF0 + i);
  for (const GuidBytes& g : {counting, high, GuidBytes{}}) {
    EXPECT_EQ(GuidToString(g), PythonGuidText(g));
  }
  for (int i = 0; i < 4; ++i) {
    const std::optional<GuidBytes> g = NewGuid();
    ASSERT_TRUE(g);
    EXPECT_EQ(GuidToString(*g), PythonGuidText(*g));
  }
}

TEST(Guid, NewIdentifiersAreVersion4RandomAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::optional<std::string> text = NewGuidString();
    ASSERT_TRUE(text);
    // 32 digits, 4 hyphens and 2 braces make 38. Index 15 opens the third group with the version
    // digit; index 20 opens the fourth, whose top bits 10 allow 8, 9, A or B.
    ASSERT_EQ(text->size(), 38u);
    EXPECT_EQ((*text)[15], '4') << *text;
    EXPECT_NE(std::string("89AB").find((*text)[20]), std::string::npos) << *text;
    seen.insert(*text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Guid, RandomBytesFillTheWholeBuffer) {
  std::vector<uint8_t> buffer(4096, 0);
  ASSERT_TRUE(CryptoRandomBytes(buffer.data(), buffer.size()));
  // 4096 random bytes all zero in their last 64 has odds of 2^-512.
  bool anyNonZero = false;
  for (size_t i = buffer.size() - 64; i < buffer.size(); ++i) anyNonZero |= buffer[i] != 0;
  EXPECT_TRUE(anyNonZero);
  // A zero length succeeds even with a null pointer.
  EXPECT_TRUE(CryptoRandomBytes(nullptr, 0));
}

}  // namespace
}  // namespace kov::platform
