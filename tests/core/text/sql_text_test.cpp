/*
 * Checks small SQL text helpers: joining conditions, adding and removing quotes, and balancing
 * brackets.
 */
#include "core/text/sql_text.h"

#include <gtest/gtest.h>

namespace kov::core {
namespace {

TEST(SqlTextTest, SQLAndParenthesisesOnlyWhenBothPresent) {
  EXPECT_EQ(SQLAnd("", "b = 1"), "b = 1");
  EXPECT_EQ(SQLAnd("a = 1", ""), "a = 1");
  EXPECT_EQ(SQLAnd("", ""), "");
  EXPECT_EQ(SQLAnd("a = 1 or c", "b = 1"), "(a = 1 or c) and (b = 1)");
}

TEST(SqlTextTest, UnQuotedStr) {
  // The text ends at the first quote that is not doubled. In "''''" the first quote opens, the
  // next two give one quote and the last closes.
  struct Case {
    const char* in;
    char16_t quote;
    const char* out;
  } cases[] = {
      {"'it''s'", '\'', "it's"}, {"abc", '\'', "abc"},
      {"'ab'cd", '\'', "ab"},    {"", '\'', ""},
      {"'", '\'', ""},           {"ab'cd", '\'', "ab"},
      {"'ab", '\'', "ab"},       {"\"a\"\"b\"", '"', "a\"b"},
      {"''''", '\'', "'"},       {"'\xC3\xA9''x'", '\'', "\xC3\xA9'x"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnQuotedStr(c.in, c.quote), c.out) << c.in;
}

TEST(SqlTextTest, Bracketsfixed) {
  // A wrong closer takes the type of its opener, a surplus closer becomes a blank, and missing
  // closers are appended innermost first. Brackets inside quotes count too.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"(a]", "(a)"},  {"a)", "a "},       {"([a", "([a])"},
      {"", ""},        {"[(x])", "[(x)]"}, {"f(a, [b]) )", "f(a, [b])  "},
      {"'('", "'(')"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bracketsfixed(c.in), c.out) << c.in;
}

TEST(QuotedStr, DoublesInnerQuotes) {
  EXPECT_EQ(QuotedStr(""), "''");
  EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuotedStr("''"), "''''''");
  EXPECT_EQ(UnQuotedStr(QuotedStr("a'b"), u'\''), "a'b");
}

}  // namespace
}  // namespace kov::core
