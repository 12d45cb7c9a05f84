/*
 * Converts between UTF-8 and UTF-16 and checks that length, copy and search on UTF-8 text count in
 * UTF-16 code units. Positions start at 1, and malformed input turns into U+FFFD instead of
 * raising an error.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace kov {
namespace {

TEST(Utf16, RoundTripsAcrossPlanes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  const std::u16string u = ToUtf16(text);
  EXPECT_EQ(u, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(FromUtf16(u), text);
  // Five characters but six units, as the emoji takes a surrogate pair.
  EXPECT_EQ(Utf16Length(text), 6);
}

TEST(Utf16, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\x80", u"\xFFFD"},                      // stray continuation byte
      {"\xC3", u"\xFFFD"},                      // truncated sequence
      {"\xC0\xAF", u"\xFFFD\xFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
      {"a\xFF"
       "b",
       u"a\xFFFD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf16(c.in), c.out) << c.in;
  // Only the unpaired surrogate is replaced; the "x" after it survives.
  EXPECT_EQ(FromUtf16(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
  EXPECT_EQ(FromUtf16(std::u16string{0xDC00}), "\xEF\xBF\xBD");
}

TEST(Utf16, CopyAndPosCountCodeUnits) {
  const std::string text =
      "\xF0\x9F\x98\x80"
      "abc";  // 😀abc: 5 code units
  // The emoji fills units 1 and 2, so "a" is unit 3.
  EXPECT_EQ(Utf16Copy(text, 3, 2), "ab");
  EXPECT_EQ(Utf16Copy(text, 1, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16Copy(text, 2, 1), "\xEF\xBF\xBD");  // half a surrogate pair
  // Start 0 acts like 1 and the count stays 3.
  EXPECT_EQ(Utf16Copy(text, 0, 3),
            "\xF0\x9F\x98\x80"
            "a");
  EXPECT_EQ(Utf16Copy(text, 6, 1), "");
  EXPECT_EQ(Utf16Copy(text, 4, 100), "bc");
  EXPECT_EQ(Utf16Pos("b", text), 4);
  // 0 means not found, and an empty search text gives it too.
  EXPECT_EQ(Utf16Pos("x", text), 0);
  EXPECT_EQ(Utf16Pos("", text), 0);
}

}  // namespace
}  // namespace kov
