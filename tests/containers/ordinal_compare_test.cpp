#include <gtest/gtest.h>

#include <random>
#include <string>

#include "containers/handlers.h"
#include "platform/utf16.h"

namespace kov::containers {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// Random byte strings built from pieces that exercise shared prefixes, ASCII,
// multi-byte sequences on both sides of the surrogate range, and malformed
// UTF-8 (stray continuation bytes, truncated sequences).
std::string RandomText(std::mt19937& rng) {
  static const char* pieces[] = {"a",
                                 "b",
                                 "Z",
                                 "_",
                                 "abcdefghij",
                                 "\xC3\xA9",
                                 "\xEF\xBD\x81",
                                 "\xEE\x80\x80",
                                 "\xF0\x9F\x98\x80",
                                 "\xF0\x90\x80\x80",
                                 "\x80",
                                 "\xBF\xBF",
                                 "\xC3",
                                 "\xF0\x9F",
                                 "\xE2\x82"};
  std::string s;
  const int n = static_cast<int>(rng() % 8);
  for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
  return s;
}

TEST(OrdinalCompare, MatchesUtf16CodeUnitOrder) {
  std::mt19937 rng(21);
  for (int i = 0; i < 200000; ++i) {
    std::string a = RandomText(rng), b = (i % 3 == 0) ? a + RandomText(rng) : RandomText(rng);
    if (i % 5 == 0) b = a.substr(0, rng() % (a.size() + 1)) + RandomText(rng);
    const int expected = Sign(ToUtf16(a).compare(ToUtf16(b)));
    ASSERT_EQ(Sign(CompareUtf16Ordinal(a, b)), expected)
        << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
  }
}

// The no-case form against the same oracle with a-z folded to A-Z in the
// UTF-16 units; mixed-case pieces make folded equality common.
TEST(OrdinalCompare, NoCaseMatchesFoldedUtf16CodeUnitOrder) {
  auto folded = [](const std::string& s) {
    std::u16string units = ToUtf16(s);
    for (char16_t& u : units)
      if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - 32);
    return units;
  };
  auto mixedCase = [](std::string s, std::mt19937& rng) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z' && rng() % 2) c = static_cast<char>(c - 32);
    return s;
  };
  std::mt19937 rng(22);
  for (int i = 0; i < 200000; ++i) {
    std::string a = RandomText(rng), b = (i % 3 == 0) ? a + RandomText(rng) : RandomText(rng);
    if (i % 5 == 0) b = a.substr(0, rng() % (a.size() + 1)) + RandomText(rng);
    if (i % 4 == 0) b = mixedCase(a, rng);
    const int expected = Sign(folded(a).compare(folded(b)));
    ASSERT_EQ(Sign(CompareUtf16OrdinalNoCase(a, b)), expected)
        << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
  }
}

TEST(OrdinalCompare, NoCaseFoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"IDELEMENT12", "idelement12", 0},
      {"IDELEMENT12", "idelement13", -1},
      {"abc", "ABCD", -1},
      {"_", "a", 1},              // 'a' folds to 'A' (0x41), below '_' (0x5F)
      {"@", "a", -1},             // '@' (0x40) sorts below 'A'
      {"\xC3\xA9", "\xC3\x89", 1},  // é and É do not fold
      {"x\xC3\xA9", "X\xC3\xA9", 0},
      {"\xE2\x82", "\xFF\xFF", 0},   // malformed bytes decode as U+FFFD alike
      {"a\xF0\x9F\x98\x80", "A\xEF\xBD\x81", -1},  // a surrogate sorts below U+FF41
  };
  for (const Case& c : cases)
    EXPECT_EQ(Sign(CompareUtf16OrdinalNoCase(c.a, c.b)), c.sign)
        << ::testing::PrintToString(std::string(c.a)) << " vs "
        << ::testing::PrintToString(std::string(c.b));
}

}  // namespace
}  // namespace kov::containers
