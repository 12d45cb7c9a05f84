/*
 * Checks phonetic word codes and the matchers built on them against fixed results. The cases go
 * from the code of one word, through lists and keys of several words, to the comparison of two
 * keys, so a change to the word code shifts the later results too.
 */
#include "core/text/soundex.h"

#include <gtest/gtest.h>

#include "core/text/string_list.h"

namespace kov::core {
namespace {

TEST(SoundexTest, WordCodes) {
  // Pfister gives P123 because f still yields its 1 after an initial P. Vowels do not part equal
  // digits: c, z and k in Tymczak yield a single 2, hence T520. Anything before the first ASCII
  // letter is skipped.
  struct Case {
    const char* word;
    const char* code;
  } cases[] = {
      {"Robert", "R163"},    {"Rupert", "R163"},  {"Ashcraft", "A261"},   {"Pfister", "P123"},
      {"Tymczak", "T520"},   {"Lee", "L000"},     {"", "0000"},           {"1234", "0000"},
      {"x", "X000"},         {"o'neil", "O540"},  {"O'Neil", "O540"},     {"Smith", "S530"},
      {"Smyth", "S530"},     {"Sanders", "S536"}, {"  9jackson", "J250"}, {"\xC3\x89mile", "M400"},
      {"Gutierrez", "G362"}, {"Bbbb", "B100"},
  };
  for (const auto& c : cases) EXPECT_EQ(Soundex(c.word), c.code) << c.word;
}

TEST(SoundexTest, KeyWordsAndCodeList) {
  auto codes = FillSndExSL("  John\t\"Mary Ann\"  Smith\r\n");
  EXPECT_EQ(codes->ToStringArray(), (std::vector<std::string>{"J500", "M650", "S530"}));
  EXPECT_EQ(FillSndExSL(" \t ")->Count(), 0);
}

TEST(SoundexTest, KeyCodes) {
  EXPECT_EQ(QxSoundex("Mary Ann Smith"), "M600 A000 S000");
  EXPECT_EQ(QxSoundex(""), "");
  EXPECT_EQ(QxSoundex("42 Smith"), "0000 S000");
  EXPECT_EQ(QxAlphaSoundex("John Smith"), "J500 S000");
  // Words are sorted before coding; coding first would give "J000 S530".
  EXPECT_EQ(QxAlphaSoundex("Smith John"), "J500 S000");
  EXPECT_EQ(QxAlphaSoundex("   "), "");
  // In a one-word key each trailing zero becomes the wildcard; a key of several words stays as it
  // is.
  EXPECT_EQ(QxSoundexPartialLike("Smith", "%"), "S53%");
  EXPECT_EQ(QxSoundexPartialLike("Lee", "%"), "L%%%");
  EXPECT_EQ(QxSoundexPartialLike("John Smith", "%"), "J500 S000");
  EXPECT_EQ(QxSoundexPartialLike("", "%"), "");
}

TEST(SoundexTest, Matches) {
  EXPECT_TRUE(QxSoundexMatch("John Smith", "John Smyth"));
  EXPECT_TRUE(QxSoundexMatch("John Smith", "John Sanders"));  // later words: initial only
  EXPECT_FALSE(QxSoundexMatch("Smith John", "John Smith"));
  EXPECT_TRUE(QxAlphaSoundexMatch("Smith John", "John Smith"));
  EXPECT_FALSE(QxAlphaSoundexMatch("Smith John", "John Brown"));

  EXPECT_TRUE(QxSoundexPartialMatch("Sanders", "Sanders John"));
  EXPECT_FALSE(QxSoundexPartialMatch("Smith", "Smith John"));  // "%" is plain text
  EXPECT_FALSE(QxSoundexPartialMatch("", "Smith"));
  EXPECT_FALSE(QxSoundexPartialMatch("John Sanders", "Sanders John"));

  EXPECT_TRUE(QxAlphaSoundexPartialMatch("", "anything at all"));
  // Every word has its full code here, but Smith, being last, is cut to S53 and equals no code.
  // Sanders, in the next case, has no zeros to lose.
  EXPECT_FALSE(QxAlphaSoundexPartialMatch("John Smith", "Smith John Paul"));
  EXPECT_TRUE(QxAlphaSoundexPartialMatch("Jack Sanders", "Sanders Paul Jack"));
  // The last code loses its zeros, so J200 becomes J2 and matches no code.
  EXPECT_FALSE(QxAlphaSoundexPartialMatch("Sanders Jack", "Jack Sanders"));
  // A full-key code serves one sub-key word only.
  EXPECT_FALSE(QxAlphaSoundexPartialMatch("Smith Smyth Sanders", "Smith Sanders"));
  EXPECT_TRUE(QxAlphaSoundexPartialMatch("Smith Smyth Sanders", "Smith Sanders Smyth"));
  // A last word without letters equals an emptied entry.
  EXPECT_TRUE(QxAlphaSoundexPartialMatch("Smith 42", "Smith Paul"));
  EXPECT_FALSE(QxAlphaSoundexPartialMatch("42", "Smith Paul"));
}

}  // namespace
}  // namespace kov::core
