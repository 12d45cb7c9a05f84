/*
 * Checks PatternMatch, which tests a text against wildcards joined by ||, && and !!, with the
 * caller choosing the wildcard and escape characters. Tables cover the rules and edge cases,
 * random inputs are compared with a simple recursive matcher, and a very long pattern checks stack
 * use. The random patterns hold no operators, since the recursive matcher does not know them.
 */
#include "core/text/pattern_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kov::core {
namespace {

bool Glob(std::string_view src, std::string_view ptrn, bool cs = false) {
  return PatternMatch(src, ptrn, cs, '*', '?', '\\');
}

TEST(PatternMatchTest, WildcardTable) {
  // !! flips the result after case folding, so "abc" fails "!!ABC", and "!!!!" cancels out. &&
  // binds tighter than ||: with "a*&&*c||x*" the text "xbd" passes through x*. The rows ending in
  // ** or in a lone escape do not match.
  struct Case {
    const char* src;
    const char* ptrn;
    bool expected;
  } cases[] = {
      {"ABC", "A*C", true},      {"AC", "A*C", true},       {"ABD", "A*C", false},
      {"AC", "A?C", false},      {"ABC", "A?C", true},      {"A*C", "A\\*C", true},
      {"ABC", "A\\*C", false},   {"", "*", true},           {"", "", true},
      {"", "?", false},          {"", "**", false},         {"A", "", false},
      {"XYZ", "ABC||XYZ", true}, {"ABC", "ABC||XYZ", true}, {"Q", "ABC||XYZ", false},
      {"DEF", "!!ABC", true},    {"ABC", "!!ABC", false},   {"abc", "!!ABC", false},
      {"abc", "a*&&*c", true},   {"abd", "a*&&*c", false},  {"xbd", "a*&&*c||x*", true},
      {"ABC", "!!!!ABC", true},  {"abc", "ABC", true},      {"ABC", "*", true},
      {"ABC", "A*", true},       {"A", "A*", true},         {"AXBXC", "A*B*C", true},
      {"AXBXD", "A*B*C", false}, {"AAB", "*AB", true},      {"ABAB", "*AB", true},
      {"ABA", "*AB", false},     {"A", "A**", false},       {"A", "A\\", false},
      {"A\\", "A\\\\", true},    {"a?", "a\\?", true},      {"ab", "a\\?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Glob(c.src, c.ptrn), c.expected) << c.src << " ~ " << c.ptrn;
  }
}

TEST(PatternMatchTest, CaseSensitivityFoldsAsciiOnly) {
  EXPECT_TRUE(Glob("abc", "ABC", false));
  EXPECT_FALSE(Glob("abc", "ABC", true));
  EXPECT_TRUE(Glob("DEF", "!!ABC", true));
  EXPECT_TRUE(Glob("abc", "!!ABC", true));
  // é and É are not folded.
  EXPECT_FALSE(Glob("\xC3\xA9", "\xC3\x89", false));
  // A non-ASCII character is one unit for the AnyChar.
  EXPECT_TRUE(Glob("x\xE2\x82\xAC", "x?", false));
}

TEST(PatternMatchTest, LikeStyleCharacters) {
  const auto like = [](std::string_view s, std::string_view p) {
    return PatternMatch(s, p, true, '%', '_', '\\');
  };
  EXPECT_TRUE(like("Smith", "Sm%"));
  EXPECT_TRUE(like("Smith", "Sm_th"));
  EXPECT_FALSE(like("smith", "Sm%"));
  EXPECT_TRUE(like("50%", "50\\%"));
  EXPECT_FALSE(like("500", "50\\%"));
  EXPECT_TRUE(like("a*b", "a*b"));  // "*" is a literal here
}

// Classic backtracking glob, used as an oracle where the two definitions
// agree (non-empty source, no run of AnyStrings at the very end).
bool OracleGlob(std::string_view s, std::string_view p) {
  if (p.empty()) return s.empty();
  // A star either matches nothing or takes one character and stays. It is tried before the
  // empty-text check, so a star can still match at the end.
  if (p[0] == '*') return OracleGlob(s, p.substr(1)) || (!s.empty() && OracleGlob(s.substr(1), p));
  if (s.empty()) return false;
  if (p[0] == '\\') {
    return p.size() > 1 && s[0] == p[1] && OracleGlob(s.substr(1), p.substr(2));
  }
  return (p[0] == '?' || p[0] == s[0]) && OracleGlob(s.substr(1), p.substr(1));
}

TEST(PatternMatchTest, AgreesWithBacktrackingGlob) {
  // The fixed seed gives the same inputs on each run.
  std::mt19937 rng(7);
  // The star in the source alphabet gives escaped stars something to match.
  const std::string srcChars = "ab*";
  const std::string ptrnChars = "ab*?\\";
  for (int iter = 0; iter < 30000; ++iter) {
    std::string s(1 + rng() % 7, 'a');
    for (auto& c : s) c = srcChars[rng() % srcChars.size()];
    std::string p(rng() % 8, 'a');
    for (auto& c : p) c = ptrnChars[rng() % ptrnChars.size()];
    if (p.size() >= 2 && p.ends_with("**")) continue;
    ASSERT_EQ(PatternMatch(s, p, true, '*', '?', '\\'), OracleGlob(s, p)) << s << " ~ " << p;
  }
}

TEST(PatternMatchTest, LongPatternsNeedNoDeepRecursion) {
  // The only match for "y" is the last of 100,001 alternatives, so a matcher that recursed once
  // per alternative would go that deep before finding it.
  std::string p;
  for (int i = 0; i < 100000; ++i) p += "x||";
  p += "y";
  EXPECT_TRUE(Glob("y", p));
  EXPECT_FALSE(Glob("z", p));
}

}  // namespace
}  // namespace kov::core
