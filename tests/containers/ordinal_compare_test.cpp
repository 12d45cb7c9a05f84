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
        << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
  }
}

}  // namespace
}  // namespace kov::containers
