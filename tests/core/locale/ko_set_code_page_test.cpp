/*
 * Converts tagged byte strings between code pages in place and checks three results together: the
 * bytes, the tag and the returned flag. True means every character survived; false can mean a
 * converted text with replacements or, for an unknown page, an untouched one. KOCharFromWChar is
 * tested beside it as the UTF-16 to bytes step, with its counting mode, buffer limit and
 * default-character report.
 */
#include "core/locale/ko_set_code_page.h"

#include <gtest/gtest.h>

#include "core/locale/code_pages.h"

namespace kov::core {
namespace {

TEST(KOSetCodePageTest, ExactConversionBetweenCodePages) {
  TCodePageString s{"caf\xC3\xA9 \xE2\x82\xAC", 65001};  // "café €" in UTF-8
  EXPECT_TRUE(KOSetCodePage(s, 1252, true));
  EXPECT_EQ(s.Bytes, "caf\xE9 \x80");
  EXPECT_EQ(s.CodePage, 1252);
  // The text is in 1252 by now, so this is a second conversion on top of the first. The flag is
  // false, yet the new tag and the convertible characters are in place.
  EXPECT_FALSE(KOSetCodePage(s, 28591, true));  // € is not in Latin-1
  EXPECT_EQ(s.CodePage, 28591);
  EXPECT_EQ(s.Bytes.substr(0, 5), "caf\xE9 ");
  s = {"caf\xE9", 1252};
  EXPECT_TRUE(KOSetCodePage(s, 65001, true));
  EXPECT_EQ(s.Bytes, "caf\xC3\xA9");
  // The length 4 is given because the zero bytes would otherwise end the literal early.
  s = {std::string("a\0\xE9\0", 4), 1200};  // two-byte characters: UTF-16 already
  EXPECT_TRUE(KOSetCodePage(s, 1252, true));
  EXPECT_EQ(s.Bytes, "a\xE9");
}

TEST(KOSetCodePageTest, MissingCharacterGivesFalseAndStillConverts) {
  TCodePageString s{"x\xCE\xA9y", 65001};  // "xΩy": no Omega in Windows-1252
  EXPECT_FALSE(KOSetCodePage(s, 1252, true));
  EXPECT_EQ(s.CodePage, 1252);
  ASSERT_GE(s.Bytes.size(), 3u);
  EXPECT_EQ(s.Bytes.front(), 'x');
  EXPECT_EQ(s.Bytes.back(), 'y');
  EXPECT_EQ(s.Bytes.find('\xCE'), std::string::npos);  // no UTF-8 left over
}

// Look-alikes from glibc's transliteration in the "C" locale of the tests.
TEST(KOSetCodePageTest, LookAlikesReplaceMissingCharactersButStillGiveFalse) {
  TCodePageString s{"\xE2\x80\x9Cq\xE2\x80\x9D 5\xE2\x82\xAC", 65001};  // "“q” 5€"
  EXPECT_FALSE(KOSetCodePage(s, 28591, true));
  // The euro sign grows into three letters, so a converted text can have more characters than its
  // source.
  EXPECT_EQ(s.Bytes, "\"q\" 5EUR");
  const char16_t quote[] = u"\x201C";
  char buf[4] = {};
  // Starts as true so that the false below proves the call resets it.
  bool usedDefault = true;
  EXPECT_EQ(KOCharFromWChar(buf, 4, quote, 1, 28591, &usedDefault, 0), 1);
  EXPECT_EQ(buf[0], '"');
  EXPECT_FALSE(usedDefault);  // a look-alike is not the default character
  EXPECT_EQ(KOCharFromWChar(buf, 4, quote, 1, 28591, &usedDefault, WC_NO_BEST_FIT_CHARS), 1);
  EXPECT_EQ(buf[0], '?');
  EXPECT_TRUE(usedDefault);
}

TEST(KOSetCodePageTest, CodePageZeroIsTheDefaultAnsiCodePage) {
  const char16_t text[] = u"a\x00E9";
  char zero[16] = {}, ansi[16] = {};
  const int32_t n = KOCharFromWChar(zero, 16, text, 2, 0, nullptr, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(KOCharFromWChar(ansi, 16, text, 2, DefaultAnsiCodePage(), nullptr, 0), n);
  EXPECT_EQ(std::string(zero, n), std::string(ansi, n));
  TCodePageString s{std::string(zero, n), 0};
  EXPECT_TRUE(KOSetCodePage(s, 1200, true));
  // Code page 1200 stores two bytes per character, low byte first: 61 00 E9 00.
  EXPECT_EQ(s.Bytes, std::string("a\0\xE9\0", 4));
}

TEST(KOSetCodePageTest, NothingToDoOrTagOnly) {
  TCodePageString empty{"", 65001};
  EXPECT_TRUE(KOSetCodePage(empty, 1252, true));
  EXPECT_EQ(empty.CodePage, 65001);  // an empty text keeps its tag
  TCodePageString same{"\xE9", 1252};
  EXPECT_TRUE(KOSetCodePage(same, 1252, true));
  EXPECT_EQ(same.Bytes, "\xE9");
  TCodePageString tagOnly{"\xC3\xA9", 65001};
  // With false as the last argument only the tag changes, and the same bytes are from then on read
  // as 1252.
  EXPECT_TRUE(KOSetCodePage(tagOnly, 1252, false));
  EXPECT_EQ(tagOnly.Bytes, "\xC3\xA9");
  EXPECT_EQ(tagOnly.CodePage, 1252);
}

// Unlike a missing character, an unknown target page changes neither the bytes nor the tag.
TEST(KOSetCodePageTest, UnknownCodePageLeavesTheTextAlone) {
  TCodePageString s{"abc", 65001};
  EXPECT_FALSE(KOSetCodePage(s, 12345, true));
  EXPECT_EQ(s.Bytes, "abc");
  EXPECT_EQ(s.CodePage, 65001);
}

TEST(KOCharFromWCharTest, CountsWritesAndReportsDefaults) {
  const char16_t text[] = u"a\x20AC\x03A9";
  bool usedDefault = true;
  // A null buffer of size 0 only asks for the length: "a" and the euro sign are one byte each in
  // 1252.
  EXPECT_EQ(KOCharFromWChar(nullptr, 0, text, 2, 1252, &usedDefault, 0), 2);
  EXPECT_FALSE(usedDefault);
  char buf[8] = {};
  EXPECT_EQ(KOCharFromWChar(buf, 8, text, 3, 1252, &usedDefault, WC_NO_BEST_FIT_CHARS), 3);
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(std::string(buf, 3), "a\x80?");
  // Three bytes are needed and two are offered, so the answer is 0, not a partial count.
  EXPECT_EQ(KOCharFromWChar(buf, 2, text, 3, 1252, nullptr, 0), 0);    // does not fit
  // Length -1 reads up to and including the terminator: 1 + 3 + 2 + 1 = 7 bytes in UTF-8.
  EXPECT_EQ(KOCharFromWChar(buf, 8, text, -1, 65001, nullptr, 0), 7);  // with the terminator
  EXPECT_EQ(std::string(buf, 7), std::string("a\xE2\x82\xAC\xCE\xA9\0", 7));
  EXPECT_EQ(KOCharFromWChar(buf, 8, u"\xD800", 1, 65001, &usedDefault, 0), 1);  // lone surrogate
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(KOCharFromWChar(buf, 8, text, 0, 1252, nullptr, 0), 0);
}

}  // namespace
}  // namespace kov::core
