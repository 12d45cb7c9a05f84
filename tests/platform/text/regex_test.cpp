/*
 * Runs searches over UTF-8 subjects held as byte strings. Each search takes a start offset and
 * fills a match whose groups are pairs of byte offset and length, with npos for a group that took
 * no part. A scan goes on by passing the end of one match as the start of the next.
 */
#include "platform/text/regex.h"

#include <gtest/gtest.h>

#include <string>

namespace kov::platform {
namespace {

// The text of group `g` of the match, or "<unset>" when it took no part.
std::string Group(std::string_view subject, const RegexMatch& m, size_t g) {
  if (m.groups[g].first == std::string_view::npos) return "<unset>";
  return std::string(subject.substr(m.groups[g].first, m.groups[g].second));
}

TEST(Regex, FindsTheFirstMatchWithItsGroups) {
  const Regex re("(\\d+)-(x)?(\\d+)");
  RegexMatch m;
  const std::string subject = "id 12-345 and 6-7";
  ASSERT_TRUE(re.Find(subject, 0, m));
  // The three bytes of "id " come first, and "12-345" is six bytes long, so the match spans 3 to
  // 9, with the end exclusive.
  EXPECT_EQ(m.begin(), 3u);
  EXPECT_EQ(m.end(), 9u);
  EXPECT_EQ(Group(subject, m, 1), "12");
  EXPECT_EQ(Group(subject, m, 2), "<unset>");
  EXPECT_EQ(Group(subject, m, 3), "345");
  ASSERT_TRUE(re.Find(subject, m.end(), m));
  EXPECT_EQ(Group(subject, m, 0), "6-7");
  EXPECT_FALSE(re.Find(subject, m.end(), m));
}

TEST(Regex, WordCharactersKnowEveryScript) {
  RegexMatch m;
  const std::string subject = "  Z\xC3\xBCrich \xD0\x9C\xD0\xB8\xD1\x80 ";
  ASSERT_TRUE(Regex("\\w+").Find(subject, 0, m));
  EXPECT_EQ(Group(subject, m, 0), "Z\xC3\xBCrich");
  // The search resumes at byte 9: two spaces plus the seven bytes of the first word, whose second
  // letter takes two.
  ASSERT_TRUE(Regex("\\b\\w+\\b").Find(subject, m.end(), m));
  EXPECT_EQ(Group(subject, m, 0), "\xD0\x9C\xD0\xB8\xD1\x80");
}

TEST(Regex, TextAnchorsSeeTheWholeSubject) {
  RegexMatch m;
  // \A is the start of the whole text even when the search starts later.
  EXPECT_FALSE(Regex("\\Ab").Find("ab", 1, m));
  // The lookbehind sees the "a" in front of the start offset.
  EXPECT_TRUE(Regex("(?<=a)b").Find("ab", 1, m));
  EXPECT_TRUE(Regex("x\\Z").Find("x\n", 0, m));
  EXPECT_FALSE(Regex("x\\z").Find("x\n", 0, m));
  EXPECT_TRUE(Regex("x\\z").Find("x", 0, m));
}

TEST(Regex, TextThatIsNotUtf8IsSearchedWithoutError) {
  RegexMatch m;
  const std::string subject = "\xFF\xFE" "abc";
  ASSERT_TRUE(Regex("b").Find(subject, 0, m));
  // Each invalid byte counts as one, so "a" is at 2 and "b" at 3.
  EXPECT_EQ(m.begin(), 3u);
}

TEST(Regex, AnInvalidPatternRaisesWithTheEnginesMessage) {
  try {
    Regex bad("(unclosed");
    FAIL() << "compiled";
  } catch (const ERegExpr& e) {
    EXPECT_FALSE(e.Message().empty());
  }
}

}  // namespace
}  // namespace kov::platform
