// The hash and equality of names compared without regard to ASCII case.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

#include "core/text/ascii_case.h"
#include "schema/text_compare.h"

namespace kov::schema {
namespace {

// Names that differ only in the case of ASCII letters hash and compare
// alike, at every length around the eight bytes hashed at once; names that
// differ in a byte next to the letters ('@' and '[' before and after the
// capitals, '`' and '{' around the small letters, bytes from 0x80 whose low
// seven bits are letters) do not compare alike, and here hash apart.
TEST(NameHash, CaseAloneMakesNoDifference) {
  const SameTextHash hash;
  const SameTextEqual equal;
  std::mt19937 random(88);
  for (size_t length = 0; length <= 27; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string name(length, ' ');
      for (char& c : name) c = static_cast<char>(random() % 256);
      std::string other = name;
      for (char& c : other)
        if (random() % 2) c = core::UpperAsciiChar(c);
      for (char& c : other)
        if (c >= 'A' && c <= 'Z' && random() % 2) c = static_cast<char>(c + 32);
      EXPECT_EQ(hash(name), hash(other)) << length;
      EXPECT_TRUE(equal(name, other)) << length;
      EXPECT_EQ(hash(name), hash(core::UpperAscii(name))) << length;
    }
  }
  const std::pair<char, char> neighbours[] = {
      {'@', '`'}, {'[', '{'}, {'A', '@'}, {'Z', '['}, {'a', '`'}, {'z', '{'},
      {'A', static_cast<char>(0xC1)}, {'a', static_cast<char>(0xE1)},
      {'z', static_cast<char>(0xFA)}, {'Z', static_cast<char>(0xDA)},
      {static_cast<char>(0xC1), static_cast<char>(0xE1)},
      {static_cast<char>(0xDA), static_cast<char>(0xFA)}};
  for (const auto& [a, b] : neighbours)
    for (size_t at : {size_t{0}, size_t{7}, size_t{8}, size_t{12}}) {
      std::string x = "BKG_CHANGE_RES_ID", y = x;
      x[at] = a;
      y[at] = b;
      EXPECT_FALSE(equal(x, y)) << x << " " << y;
      EXPECT_NE(hash(x), hash(y)) << x << " " << y;
    }
}

// A map keyed so finds each name in any case and nothing else.
TEST(NameHash, AMapFindsNamesInAnyCase) {
  std::unordered_map<std::string, int, SameTextHash, SameTextEqual> fields;
  for (int i = 0; i < 200; ++i) fields.emplace("BKG_FIELD_" + std::to_string(i), i);
  for (int i = 0; i < 200; ++i) {
    const std::string lower = "bkg_Field_" + std::to_string(i);
    const auto found = fields.find(std::string_view(lower));
    ASSERT_NE(found, fields.end()) << lower;
    EXPECT_EQ(found->second, i);
  }
  EXPECT_EQ(fields.find(std::string_view("BKG_FIELD_200")), fields.end());
  EXPECT_EQ(fields.find(std::string_view("BKG_FIELD_1 ")), fields.end());
  EXPECT_EQ(fields.find(std::string_view("")), fields.end());
}

}  // namespace
}  // namespace kov::schema
