/*
 * Checks the helpers for splitting, joining, replacing and comparing, mostly with tables of inputs
 * and expected results. Where one helper undoes another, the output of the first is fed to the
 * second. The folder case works in a temporary folder on disk, and the tick case ends with a
 * reading of the real counter.
 */
#include "core/text/text_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text/string_list.h"
#include "support/temp_folder.h"

namespace kov::core {
namespace {

using Strings = std::vector<std::string>;

TEST(SplitTest, NonStrictDelimitedSplitting) {
  // Outside quotes a blank separates items just as the delimiter does, so "a;b c" yields three
  // items. A delimiter at the end adds an empty last item, while empty input yields no items at
  // all.
  struct Case {
    char16_t delim;
    const char* input;
    Strings items;
  } cases[] = {
      {';', "a;b c;\"d;e\"", {"a", "b", "c", "d;e"}},
      {';', "  a ; b;", {"a", "b", ""}},
      {';', "", {}},
      {'|', "x|\"say \"\"hi\"\"\"|", {"x", "say \"hi\"", ""}},
      {',', "1,2", {"1", "2"}},
  };
  for (const auto& c : cases) {
    TStringList out;
    // The old item and the odd delimiter are there to show that Split replaces the content of the
    // list but leaves its Delimiter() as it was.
    out.Add("old");
    out.SetDelimiter(u'#');
    Split(c.delim, c.input, out);
    EXPECT_EQ(out.ToStringArray(), c.items) << c.input;
    EXPECT_EQ(out.Delimiter(), u'#');
  }
}

TEST(SplitTest, StrToIntArrayMapsBadItemsToMinusOne) {
  // An item that is not a 32-bit integer becomes -1, which a caller cannot tell from a real -1.
  // "$1F" and "0x10" are read as hexadecimal, 31 and 16; 2147483648 is one above the largest value
  // and so becomes -1. The quotes keep the blank in "1 ", and a trailing blank makes the item
  // invalid.
  EXPECT_EQ(strToIntArray("1,-2, 30,x,,$1F,0x10,2147483647,2147483648,-2147483648,\"1 \"", ','),
            (intUtilArray{1, -2, 30, -1, -1, 31, 16, 2147483647, -1, -2147483647 - 1, -1}));
  EXPECT_EQ(strToIntArray("", ','), intUtilArray{});
  // Hexadecimal input may use all 32 bits, so $FFFFFFFF is the number -1 here. A leading blank
  // inside quotes is accepted, unlike a trailing one.
  EXPECT_EQ(strToIntArray("$FFFFFFFF;\" 7\"", ';'), (intUtilArray{-1, 7}));
}

TEST(XTokensTest, TokensBetweenDelimiters) {
  std::string a, b, c;
  const TCharSet delims = TCharSet::Of(" ,");
  // Leading delimiters are skipped and a run such as ", " counts as one. The result is true once
  // each target has received a token.
  EXPECT_TRUE(XTokensviaDelimitedStr("  one, two three four", delims, {PStr(a), PStr(b), PStr(c)}));
  EXPECT_EQ(a, "one");
  EXPECT_EQ(b, "two");
  EXPECT_EQ(c, "three");  // "four" is ignored
  // Nothing but delimiters follows "one", so the second target gets no token: the call returns
  // false and empties b, which still held "two".
  EXPECT_FALSE(XTokensviaDelimitedStr("one,,", delims, {PStr(a), PStr(b)}));
  EXPECT_EQ(a, "one");
  EXPECT_EQ(b, "");
  // Characters above 255 never delimit, even in the complement of a set.
  EXPECT_TRUE(
      XTokensviaDelimitedStr("x\xE2\x82\xAC"
                             "y z",
                             ~TCharSet::Range('a', 'z'), {PStr(a), PStr(b)}));
  EXPECT_EQ(a,
            "x\xE2\x82\xAC"
            "y");
  EXPECT_EQ(b, "z");
}

TEST(CommaTextstrArrayTest, QuotesOnlyWhereNeeded) {
  EXPECT_EQ(CommaTextstrArray({}), "");
  // A lone empty item needs its quotes, as a bare empty text already means no items. In the next
  // case the comma is enough to show the empty item.
  EXPECT_EQ(CommaTextstrArray({""}), "\"\"");
  EXPECT_EQ(CommaTextstrArray({"a", ""}), "a,");
  EXPECT_EQ(CommaTextstrArray({"a b", "c,d", "e\"f", "g'h", "\x01"}),
            "\"a b\",\"c,d\",\"e\"\"f\",g'h,\"\x01\"");
}

TEST(AttributeNameTest, SplitAtFirstUndoubledSeparator) {
  // A doubled separator stands for one literal separator in the left part, and pairs are taken
  // from the left: in "a...b" the first two dots give "a." and the third one splits. The right
  // part is copied untouched, so "b..c" keeps both dots.
  struct Case {
    const char* in;
    const char* left;
    const char* right;
  } cases[] = {
      {"a.b.c", "a", "b.c"},   {"a..b.c", "a.b", "c"}, {"a..b..c", "a.b.c", ""},
      {"a.", "a", ""},         {".a", "", "a"},        {"abc", "abc", ""},
      {"a.b..c", "a", "b..c"}, {"", "", ""},           {"a...b", "a.", "b"},
  };
  for (const auto& c : cases) {
    std::string left = "stale", right = "stale";
    SplitAttributeNameToFirstSeparator(c.in, left, right, u'.');
    EXPECT_EQ(left, c.left) << c.in;
    EXPECT_EQ(right, c.right) << c.in;
  }
}

TEST(AttributeNameTest, TransformIsTheInverseOfTheDoubling) {
  EXPECT_EQ(TransformAttributeName("a.b", u'.'), "a..b");
  // The explicit length of 6 takes in the NUL and what follows it; the transform stops at the NUL.
  EXPECT_EQ(TransformAttributeName(std::string_view("x.y\0.z", 6), u'.'), "x..y");
  for (const char* name : {"a.b", "..", "plain", "a.b.c."}) {
    std::string left, right;
    // For "a.b.c." the input ends in three dots before "rest": the first two are the doubled one,
    // the third is the split.
    SplitAttributeNameToFirstSeparator(TransformAttributeName(name, u'.') + ".rest", left, right,
                                       u'.');
    EXPECT_EQ(left, name);
    EXPECT_EQ(right, "rest");
  }
}

TEST(AppendStringSegmentTest, CopiesAClampedRange) {
  // Positions count from 1 and the end is inclusive, so 2..4 is "bcd". An end past the text is cut
  // back, and a start past the end or past the text appends nothing.
  struct Case {
    int32_t start, end;
    const char* appended;
  } cases[] = {
      {2, 4, "bcd"}, {1, 100, "abcdef"}, {4, 3, ""}, {6, 6, "f"}, {7, 9, ""},
  };
  for (const auto& c : cases) {
    std::string dest = ">";
    AppendStringSegment(dest, "abcdef", c.start, c.end);
    EXPECT_EQ(dest, std::string(">") + c.appended) << c.start << ".." << c.end;
  }
  std::string dest;
  // The four-byte character takes two UTF-16 units, positions 1 and 2, which puts "x" at 3.
  AppendStringSegment(dest, "\xF0\x9F\x98\x80x", 3, 3);  // UTF-16 positions
  EXPECT_EQ(dest, "x");
}

// Replaced text is never searched again, so a replacement holding what it
// replaces cannot loop or grow without end; an empty pattern replaces nothing.
TEST(SmallHelpersTest, ReplaceAllReplacesEachOccurrenceOnce) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"a#b#", "#", "#35;", "a#35;b#35;"},
      {"aaa", "aa", "b", "ba"},
      {"xyz", "q", "r", "xyz"},
      {"", "a", "b", ""},
      {"abc", "", "z", "abc"},
      {"abab", "ab", "", ""},
      {"%20%20", "%20", " ", "  "},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text << " / " << c.from;
}

// ASCII letters match in either case, every other byte only itself (the
// bytes of UTF-8 text are never folded), and what is put in is kept as given.
TEST(SmallHelpersTest, ReplaceAllNoCaseMatchesAsciiLettersInEitherCase) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"Report.INI", ".ini", ".xls", "Report.xls"},
      {"<#Frame#> and <#FRAME#>", "<#frame#>", "X", "X and X"},
      {"AaA", "aa", "b", "bA"},
      {"#Actions#", "#ACTIONS#", "#actions#", "#actions#"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89", "e", "\xC3\xA9t\xC3\xA9"},
      {"abc", "", "z", "abc"},
      {"ab", "abc", "z", "ab"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceAllNoCase(c.text, c.from, c.to), c.expected) << c.text << " / " << c.from;
}

TEST(SmallHelpersTest, EscapedLineBreaksAndDoubles) {
  EXPECT_EQ(ReplaceCRLFWithLF("a\\r\\nb\\r\\n"), "a\\nb\\n");
  EXPECT_EQ(ReplaceCRLFWithLF("real\r\n stays"), "real\r\n stays");
  // Only the middle \r\n collapses. The \r before it and the \n it leaves now stand side by side,
  // but are not matched again.
  EXPECT_EQ(ReplaceCRLFWithLF("\\r\\r\\n\\n"), "\\r\\n\\n");
  EXPECT_TRUE(DoubleEqual(1.0, 1.0 + 1e-7, FloatTolerance));
  EXPECT_TRUE(DoubleEqual(1.0, 1.5, 0.5));
  EXPECT_FALSE(DoubleEqual(1.0, 1.0 + 2e-6, FloatTolerance));
  EXPECT_DOUBLE_EQ(DTTolerance * 86400, 2.0);
  EXPECT_DOUBLE_EQ(repdt * 86400, 1.0);
}

TEST(TicksTest, DifferenceAcrossTheWrap) {
  EXPECT_EQ(GetTicksPassedSince(100, 250), 150u);
  // Across the wrap the count is 4294967295 minus the start, plus the new value: 0 + 0 here, and 5
  // + 5 = 10 in the next line.
  EXPECT_EQ(GetTicksPassedSince(4294967295u, 0), 0u);
  EXPECT_EQ(GetTicksPassedSince(4294967290u, 5), 10u);
  EXPECT_EQ(GetTicksPassedSince(7, 7), 0u);
  const uint32_t before = GetTickCount();
  EXPECT_LT(GetTicksPassedSince(before), 60000u);
}

TEST(ExceptmkDirTest, CreatesAndIgnoresFailures) {
  const test_support::TempFolder temp("exceptmkdir");
  const auto dir = temp.path() / "made";
  ExceptmkDir(dir.string());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_NO_THROW(ExceptmkDir(dir.string()));                          // exists already
  EXPECT_NO_THROW(ExceptmkDir((dir / "missing" / "child").string()));  // no parent
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace kov::core
