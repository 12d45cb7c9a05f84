/*
 * Checks how a locale charset name becomes an ANSI code page number, how wide a character of a
 * page can be, and how text is copied from one page to another. The copies take the source page
 * first and the target page second.
 */
#include "core/locale/code_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/exception.h"

namespace kov::core {
namespace {

TEST(CodePages, AnsiCodePageOfTheLocaleCharset) {
  EXPECT_EQ(AnsiCodePageOfCharset("UTF-8"), 65001u);
  EXPECT_EQ(AnsiCodePageOfCharset("ISO-8859-15"), 28605u);
  // This is the name glibc reports for plain ASCII; it ends at 1252, the same as an unknown name.
  EXPECT_EQ(AnsiCodePageOfCharset("ANSI_X3.4-1968"), 1252u);
  EXPECT_EQ(AnsiCodePageOfCharset("nonsense"), 1252u);
  EXPECT_EQ(DBCP(), DefaultAnsiCodePage());
  EXPECT_EQ(APPCP(), DefaultAnsiCodePage());
  EXPECT_EQ(StoredCP(), DBCP());
}

TEST(CodePages, BytesPerCharacter) {
  const std::pair<uint32_t, int32_t> cases[] = {{65001, 4}, {1, 2},    {1252, 1}, {932, 2},
                                                {54936, 4}, {4242, 1}, {1200, 1}};
  for (const auto& [cp, size] : cases) EXPECT_EQ(MBPC(cp), size) << cp;
}

TEST(CodePages, LocaleCopy) {
  EXPECT_EQ(LocaleCopy("", 1252, 65001), "");
  // These bytes are not valid UTF-8, so the copy must not try to decode them when the pages match.
  EXPECT_EQ(LocaleCopy("\xFF\xFE", 65001, 65001), "\xFF\xFE");  // equal code pages: unchanged
  EXPECT_EQ(LocaleCopy("Z\xFCrich \x80", 1252, 65001), "Z\u00FCrich \u20AC");
  EXPECT_EQ(LocaleCopy("Z\u00FCrich \u20AC", 65001, 1252), "Z\xFCrich \x80");
  EXPECT_EQ(LocaleCopy("\xFC", 1252, 850), "\x81");
  EXPECT_EQ(LocaleCopy("\u20AC", 65001, 28591), "?");  // Latin-1 has no euro sign
}

TEST(CodePages, LocaleCopyToUtf8ChecksTheRoundTrip) {
  try {
    LocaleCopy("a\xAA", 1253, 65001);  // 0xAA is not a character in 1253
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Assertion failure");
  }
}

TEST(CodePages, LocaleCreatePChar) {
  EXPECT_EQ(LocaleCreatePChar(nullptr, 1252, 65001), nullptr);
  PCharPtr copy = LocaleCreatePChar("\xE9t\xE9", 1252, 65001);
  EXPECT_STREQ(copy.get(), "\u00E9t\u00E9");

  size_t requested = 0;
  char* own = LocaleCreatePChar("\xE9t\xE9", 1252, 65001, [&](size_t size) {
    requested = size;
    return std::malloc(size);
  });
  // "été" takes 2 + 1 + 2 bytes in UTF-8, and the terminator makes 6. With an allocator passed in,
  // the result is a raw pointer that the caller frees.
  EXPECT_EQ(requested, 6u);
  EXPECT_STREQ(own, "\u00E9t\u00E9");
  std::free(own);
}

}  // namespace
}  // namespace kov::core
