#include "core/text/string_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/utf16.h"

namespace kov::core {
namespace {

const TCharSet kWord = PriorWordStartChars;

TEST(CharSets, NamedSetsHoldTheirMembers) {
  EXPECT_TRUE(AllChars.IsAll());
  EXPECT_FALSE(PriorWordStartChars.IsAll());
  for (char16_t c : std::u16string(u"09AZaz_")) {
    EXPECT_TRUE(TxtChars.Contains(c));
    EXPECT_FALSE(PriorWordStartChars.Contains(c));
  }
  for (char16_t c : std::u16string(u"\0 .(')\x80\xFF", 9))
    EXPECT_TRUE(PriorWordStartChars.Contains(c));
  // Units above 255 belong to no set, not even the complement of TxtChars.
  EXPECT_FALSE(PriorWordStartChars.Contains(0x100));
  EXPECT_FALSE(AllChars.Contains(0x20AC));
  EXPECT_TRUE(DefaultWhiteSpaceChars.Contains(' '));
  EXPECT_TRUE(SqrBrckStart.Contains('[') && SqrBrckEnd.Contains(']'));
}

TEST(UpperCharTest, FoldsAsciiLettersOnly) {
  EXPECT_EQ(UpperChar(u'a'), u'A');
  EXPECT_EQ(UpperChar(u'z'), u'Z');
  EXPECT_EQ(UpperChar(u'Q'), u'Q');
  EXPECT_EQ(UpperChar(u'{'), u'{');
  EXPECT_EQ(UpperChar(0xE9), 0xE9);  // é stays
  EXPECT_FALSE(CharsMatch(0xE9, 0xC9, false));
  EXPECT_FALSE(CharsMatch(u'@', u'`', false));  // differ by 32 but are not letters
  EXPECT_TRUE(CharsMatch(u'q', u'Q', false));
  EXPECT_FALSE(CharsMatch(u'q', u'Q', true));
}

TEST(BoolPosTest, PlainCaseSensitivePosition) {
  int32_t pos = -1;
  EXPECT_TRUE(BoolPos("lo", "hello", pos));
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(BoolPos("LO", "hello", pos));
  EXPECT_EQ(pos, 0);
  EXPECT_FALSE(BoolPos("", "hello", pos));
  EXPECT_EQ(pos, 0);
  EXPECT_TRUE(BoolPos("x",
                      "\xE2\x82\xAC"
                      "x",
                      pos));  // € is one UTF-16 unit
  EXPECT_EQ(pos, 2);
  EXPECT_TRUE(BoolPos("ll", "hello"));
}

struct PosCase {
  const char* sub;
  const char* text;
  bool caseSensitive;
  int32_t start;
  TCharSet prior;
  int32_t end;
  TCharSet subsequent;
  int32_t expected;
};

TEST(StrIgnorePosTest, QuotesCaseAndWordBoundaries) {
  const PosCase cases[] = {
      // The first AND lies inside quotes.
      {"AND", "a 'AND' AND b", false, 1, AllChars, kMaxTextPosition, AllChars, 9},
      {"AND", "a 'AND' and b", false, 1, AllChars, kMaxTextPosition, AllChars, 9},
      {"AND", "a 'AND' and b", true, 1, AllChars, kMaxTextPosition, AllChars, 0},
      // Whole words only.
      {"AND", "BRAND", false, 1, kWord, kMaxTextPosition, kWord, 0},
      {"AND", "ANDY", false, 1, kWord, kMaxTextPosition, kWord, 0},
      {"AND", "AND x", false, 1, kWord, kMaxTextPosition, kWord, 1},
      {"AND", "x AND", false, 1, kWord, kMaxTextPosition, kWord, 3},
      {"AND", "BRAND AND", false, 1, kWord, kMaxTextPosition, kWord, 7},
      {"AND", "ANDY AND.", false, 1, kWord, kMaxTextPosition, kWord, 6},
      // An occurrence ending at EndPosition counts as ending the text.
      {"AND", "x ANDY", false, 1, kWord, 5, kWord, 3},
      {"AND", "x ANDY", false, 1, kWord, 4, kWord, 0},
      // The character before StartPosition is not examined.
      {"AND", "BRAND", false, 3, kWord, kMaxTextPosition, kWord, 3},
      // Quote state is counted from StartPosition.
      {"b", "'a' b 'b'", false, 3, AllChars, kMaxTextPosition, AllChars, 8},
      // Only the first character must lie outside quotes.
      {"a'b", "xa'b", false, 1, AllChars, kMaxTextPosition, AllChars, 2},
      // No start on an opening quote, but on a closing one.
      {"'x", "'x", false, 1, AllChars, kMaxTextPosition, AllChars, 0},
      {"'x", "'a'x", false, 1, AllChars, kMaxTextPosition, AllChars, 3},
      // A one-character pattern ignores the subsequent set.
      {"A", "AB", false, 1, AllChars, kMaxTextPosition, kWord, 1},
      // Overlapping starts are all tracked.
      {"aab", "aaab", true, 1, AllChars, kMaxTextPosition, AllChars, 2},
      {"", "abc", false, 1, AllChars, kMaxTextPosition, AllChars, 0},
      {"abcd", "abc", false, 1, AllChars, kMaxTextPosition, AllChars, 0},
      // Letters before the first non-letter fold; the non-letter must be exact.
      {"#fnfld(", "x #FnFld( y", false, 1, AllChars, kMaxTextPosition, AllChars, 3},
      {"#fnfld(", "x #FnFld[ y", false, 1, AllChars, kMaxTextPosition, AllChars, 0},
      {"#fnfld(", "x #FnFld( y", true, 1, AllChars, kMaxTextPosition, AllChars, 0},
      {"case ", "a, Case x", false, 1, AllChars, kMaxTextPosition, AllChars, 4},
      {"case ", "a, Cas", false, 1, AllChars, kMaxTextPosition, AllChars, 0},
      // Found only past StartPosition or before EndPosition: none there.
      {"x(", "x( x(", false, 2, AllChars, kMaxTextPosition, AllChars, 4},
      {"x(", "x( x(", false, 1, AllChars, 4, AllChars, 1},
      {"x(", "ax( x(", false, 3, AllChars, 5, AllChars, 0},
      // Non-ASCII text and patterns: letters outside a-z never fold.
      {"\xC3\xA9(", "\xC3\x89( \xC3\xA9(", false, 1, AllChars, kMaxTextPosition, AllChars, 4},
      {"id", "\xC3\xA9 Id", false, 1, AllChars, kMaxTextPosition, AllChars, 3},
      // Bytes that are no UTF-8 read as U+FFFD, as the pattern's own U+FFFD.
      {"\xEF\xBF\xBD", "a\xFF" "b", false, 1, AllChars, kMaxTextPosition, AllChars, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        StrIgnorePos(c.sub, c.text, c.caseSensitive, '\'', c.start, c.prior, c.end, c.subsequent),
        c.expected)
        << c.sub << " in " << c.text;
  }
}

TEST(StrIgnorePosTest, BoolFormReportsThePosition) {
  int32_t pos = -1;
  EXPECT_TRUE(StrIgnoreBoolPos("and", "x 'and' AND", pos));
  EXPECT_EQ(pos, 9);
  EXPECT_FALSE(StrIgnoreBoolPos("and", "x 'and' AND", pos, true));
  EXPECT_EQ(pos, 0);
}

TEST(StrIgnorePosTest, EmptyPatternMatchesOnlyCodeZero) {
  EXPECT_EQ(StrIgnorePos(std::u16string_view(), std::u16string_view(u"ab\0c", 4)), 3);
}

TEST(StrIgnorePosTest, PositionsCountUtf16Units) {
  // "😀" takes two UTF-16 units, so "x" after it is at 3.
  EXPECT_EQ(StrIgnorePos("x", "\xF0\x9F\x98\x80x"), 3);
  // A character above 255 is never a member of a neighbour set but AllChars accepts it.
  EXPECT_EQ(StrIgnorePos("A",
                         "\xE2\x82\xAC"
                         "A",
                         false, '\'', 1, kWord),
            0);
  EXPECT_EQ(StrIgnorePos("AB", "AB\xE2\x82\xAC", false, '\'', 1, AllChars, kMaxTextPosition, kWord),
            0);
}

// Independent oracle: try every start position in order and check the
// neighbours and the quote state directly.
int32_t OraclePos(const std::u16string& sub, const std::u16string& s, bool cs,
                  const TCharSet& prior, const TCharSet& next) {
  const size_t n = sub.size();
  bool inQuote = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\'') inQuote = !inQuote;
    if (inQuote || i + n > s.size()) continue;
    bool eq = true;
    for (size_t k = 0; k < n && eq; ++k) eq = CharsMatch(s[i + k], sub[k], cs);
    if (!eq) continue;
    const char16_t before = i == 0 ? 0 : s[i - 1];
    if (!(prior.IsAll() || prior.Contains(before))) continue;
    if (n > 1) {
      const char16_t after = i + n == s.size() ? 0 : s[i + n];
      if (!(next.IsAll() || next.Contains(after))) continue;
    }
    return static_cast<int32_t>(i + 1);
  }
  return 0;
}

TEST(StrIgnorePosTest, AgreesWithBruteForceOracle) {
  std::mt19937 rng(42);
  const std::u16string alphabet = u"aAb' _";
  auto randomText = [&](size_t maxLen) {
    std::u16string t(rng() % (maxLen + 1), u' ');
    for (auto& c : t) c = alphabet[rng() % alphabet.size()];
    return t;
  };
  for (int iter = 0; iter < 20000; ++iter) {
    std::u16string sub = randomText(3);
    if (sub.empty()) sub.push_back(u'a');
    const std::u16string s = randomText(14);
    const bool cs = rng() % 2;
    const TCharSet& set = rng() % 2 ? AllChars : kWord;
    ASSERT_EQ(StrIgnorePos(sub, s, cs, u'\'', 1, set, kMaxTextPosition, set),
              OraclePos(sub, s, cs, set, set))
        << FromUtf16(sub) << " | " << FromUtf16(s);
  }
}

// The same oracle over the range [start, end] of the text: the quote state
// and the neighbour before the range start at the range.
int32_t OracleRangePos(const std::u16string& sub, const std::u16string& s, bool cs, int32_t start,
                       int32_t end, const TCharSet& prior, const TCharSet& next) {
  const int64_t from = std::max(start, 1) - 1;
  const int64_t to = std::min<int64_t>(static_cast<int64_t>(s.size()), end);
  if (to <= from) return 0;
  const std::u16string range = s.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  const int32_t at = OraclePos(sub, range, cs, prior, next);
  return at == 0 ? 0 : static_cast<int32_t>(at + from);
}

// Texts of ASCII letters, digits, signs, quotes, multi-byte characters and
// invalid bytes, searched for patterns of the same pieces through both
// forms, with ranges that cut occurrences at either end.
TEST(StrIgnorePosTest, Utf8FormAndRangesAgreeWithBruteForceOracle) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", "A", "b", "Z", "z", "_", " ", "'", "1", "[",
                                           "{", "@", "`", "\xC3\xA9", "\xC3\x89",
                                           "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xFF",
                                           "\xE2\x82"};
  auto randomText = [&](size_t maxPieces) {
    std::string t;
    for (size_t k = rng() % (maxPieces + 1); k > 0; --k) t += pieces[rng() % pieces.size()];
    return t;
  };
  for (int iter = 0; iter < 50000; ++iter) {
    std::string sub = randomText(3);
    if (sub.empty()) sub = "a";
    const std::string s = randomText(16);
    const bool cs = rng() % 2;
    const TCharSet& set = rng() % 2 ? AllChars : kWord;
    const std::u16string s16 = ToUtf16(s);
    const auto len = static_cast<int32_t>(s16.size());
    const int32_t start = static_cast<int32_t>(rng() % (len + 3)) - 1;
    const int32_t end = rng() % 3 == 0 ? kMaxTextPosition : static_cast<int32_t>(rng() % (len + 2));
    const int32_t want = OracleRangePos(ToUtf16(sub), s16, cs, start, end, set, set);
    ASSERT_EQ(StrIgnorePos(sub, s, cs, u'\'', start, set, end, set), want)
        << sub << " | " << s << " | " << start << ".." << end;
    ASSERT_EQ(StrIgnorePos(ToUtf16(sub), s16, cs, u'\'', start, set, end, set), want)
        << sub << " | " << s << " | " << start << ".." << end;
  }
}

// Long texts, so that the search for a pattern's first letter runs over
// many eight-byte steps: every byte that differs from a letter only in its
// 0x20 bit ("@" and "`" beside "A" and "a", "[" and "{" beside "Z" and
// "z"), the bytes just around the letters, code 1 after a match (which the
// step's test may flag falsely), quotes and multi-byte characters, with
// patterns such as "CASE " at every offset of a step and cut off at the end.
TEST(StrIgnorePosTest, LongTextsAgreeWithBruteForceOracle) {
  std::mt19937 rng(20261220);
  const std::vector<std::string> pieces = {"a", "A", "c", "C", "z", "Z", "@", "`", "[", "{",
                                           "\x01", " ", "'", "e", "s", "E", "S", "CASE",
                                           "case ", "\xC3\xA3", "\xC3\x83", "\xE3"};
  const std::vector<std::string> patterns = {"CASE ", "case", "a", "Z", "zA", "c@", "Ca'", "e s"};
  auto randomText = [&](size_t maxPieces) {
    std::string t;
    for (size_t k = rng() % (maxPieces + 1); k > 0; --k) t += pieces[rng() % pieces.size()];
    return t;
  };
  for (int iter = 0; iter < 6000; ++iter) {
    const std::string& sub = patterns[rng() % patterns.size()];
    const std::string s = randomText(120);
    const bool cs = rng() % 4 == 0;
    const int32_t want = OraclePos(ToUtf16(sub), ToUtf16(s), cs, AllChars, AllChars);
    ASSERT_EQ(StrIgnorePos(sub, s, cs, u'\'', 1, AllChars, kMaxTextPosition, AllChars), want)
        << sub << " | " << s;
  }
}

TEST(StrIgnoreStringReplaceTest, FirstOrAllOutsideQuotes) {
  EXPECT_EQ(StrIgnoreStringReplace("a 'x' x x", "x", "yy", 0), "a 'x' yy x");
  EXPECT_EQ(StrIgnoreStringReplace("a 'x' x x", "x", "yy", rfReplaceAll), "a 'x' yy yy");
  EXPECT_EQ(StrIgnoreStringReplace("X x", "x", "z", rfReplaceAll), "X z");
  EXPECT_EQ(StrIgnoreStringReplace("X x", "x", "z", rfReplaceAll | rfIgnoreCase), "z z");
  EXPECT_EQ(StrIgnoreStringReplace("abc", "q", "z", rfReplaceAll), "abc");
  EXPECT_EQ(StrIgnoreStringReplace("", "q", "z", rfReplaceAll), "");
  EXPECT_EQ(StrIgnoreStringReplace("abc", "", "z", rfReplaceAll), "abc");
}

TEST(StrIgnoreStringReplaceTest, ReplacementIsNotSearchedAgain) {
  EXPECT_EQ(StrIgnoreStringReplace("aa", "a", "aa", rfReplaceAll), "aaaa");
  EXPECT_EQ(StrIgnoreStringReplace("ab", "ab", "abab", rfReplaceAll), "abab");
}

TEST(StrIgnoreStringReplaceTest, WholeWordsAndCallback) {
  std::vector<int32_t> seen;
  const std::string out = StrIgnoreStringReplace(
      "WHEN BRAND WHEN x WHENEVER \xE2\x82\xAC WHEN", "WHEN", "w", rfReplaceAll, '\'',
      [&](const std::string& s, int32_t p) {
        EXPECT_EQ(s, "WHEN BRAND WHEN x WHENEVER \xE2\x82\xAC WHEN");
        seen.push_back(p);
      },
      PriorWordStartChars, PriorWordStartChars);
  EXPECT_EQ(out, "w BRAND w x WHENEVER \xE2\x82\xAC w");
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 12, 30}));
}

TEST(StrIgnoreStringReplaceTest, SearchAfterReplacementRestartsOutsideQuotes) {
  // The first match opens a quote, but the search resumes after it as if
  // outside quotes, so the second x' is replaced as well.
  EXPECT_EQ(StrIgnoreStringReplace("x'x'x", "x'", "-", rfReplaceAll), "--x");
  EXPECT_EQ(StrIgnorePos("x'", "x'x'x", true, '\'', 2), 0);
}

// Every acceptable occurrence replaced, found by the brute-force oracle
// from where the last replacement ended.
std::u16string OracleReplaceAll(const std::u16string& s, const std::u16string& sub,
                                const std::u16string& replacement, bool cs, const TCharSet& set) {
  std::u16string out;
  int32_t reached = 1;
  while (true) {
    const int32_t at = OracleRangePos(sub, s, cs, reached, kMaxTextPosition, set, set);
    if (at == 0) break;
    out.append(s, static_cast<size_t>(reached - 1), static_cast<size_t>(at - reached));
    out += replacement;
    reached = at + static_cast<int32_t>(sub.size());
  }
  if (static_cast<size_t>(reached - 1) < s.size()) out.append(s, static_cast<size_t>(reached - 1));
  return out;
}

// ASCII texts (rewritten in their bytes) and texts with multi-byte
// characters (rewritten in UTF-16 units) give what the oracle gives, the
// callback seeing the same UTF-16 positions.
TEST(StrIgnoreStringReplaceTest, AsciiAndWiderTextsAgreeWithBruteForceOracle) {
  std::mt19937 rng(11);
  const std::vector<std::string> ascii = {"a", "A", "b", "=", " ", "'", "1", "_", "("};
  const std::vector<std::string> wide = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  auto randomText = [&](size_t maxPieces, bool withWide) {
    std::string t;
    for (size_t k = rng() % (maxPieces + 1); k > 0; --k)
      t += withWide && rng() % 5 == 0 ? wide[rng() % wide.size()] : ascii[rng() % ascii.size()];
    return t;
  };
  for (int iter = 0; iter < 30000; ++iter) {
    const bool withWide = rng() % 2;
    std::string sub = randomText(3, false);
    if (sub.empty()) sub = "a";
    const std::string s = randomText(16, withWide);
    const std::string replacement = randomText(2, withWide && rng() % 2);
    const bool cs = rng() % 2;
    const TCharSet& set = rng() % 2 ? AllChars : kWord;
    const std::u16string want =
        OracleReplaceAll(ToUtf16(s), ToUtf16(sub), ToUtf16(replacement), cs, set);
    std::vector<int32_t> seen;
    const std::string got = StrIgnoreStringReplace(
        s, sub, replacement, rfReplaceAll | (cs ? 0 : rfIgnoreCase), u'\'',
        [&](const std::string& text, int32_t at) {
          EXPECT_EQ(text, s);
          seen.push_back(at);
        },
        set, set);
    ASSERT_EQ(got, FromUtf16(want)) << sub << " | " << s << " | " << replacement;
    std::vector<int32_t> wantSeen;
    for (int32_t at = OracleRangePos(ToUtf16(sub), ToUtf16(s), cs, 1, kMaxTextPosition, set, set);
         at != 0;
         at = OracleRangePos(ToUtf16(sub), ToUtf16(s), cs, at + static_cast<int32_t>(sub.size()),
                             kMaxTextPosition, set, set))
      wantSeen.push_back(at);
    ASSERT_EQ(seen, wantSeen) << sub << " | " << s;
  }
}

TEST(Trim, BlanksAndControlsAtBothEnds) {
  EXPECT_EQ(Trim(" \t\r\n\x01"
                 "a b\x1F "),
            "a b");
  EXPECT_EQ(Trim("  "), "");
  EXPECT_EQ(Trim("\xC3\xA9"), "\xC3\xA9");  // bytes above 0x7F are never blanks
}

}  // namespace
}  // namespace kov::core
