#include "platform/text/code_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/exception.h"
#include "platform/text/iconv_handle.h"

namespace kov::platform {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST(CodePage, EveryTableEntryHasAnIconvConversionBothWays) {
  for (uint32_t cp : {37u,    437u,   850u,   874u,   932u,   936u,   949u,   950u,   1200u,
                      1201u,  1250u,  1251u,  1252u,  1253u,  1254u,  1255u,  1256u,  1257u,
                      1258u,  1361u,  10000u, 10007u, 12000u, 12001u, 20127u, 20866u, 21866u,
                      28591u, 28599u, 28603u, 28605u, 51936u, 51949u, 54936u, 65000u, 65001u}) {
    const CodePageInfo* info = FindCodePage(cp);
    ASSERT_NE(info, nullptr) << cp;
    EXPECT_NO_THROW(IconvHandle("UTF-8", info->iconv_name)) << cp;
    EXPECT_NO_THROW(IconvHandle(info->iconv_name, "UTF-8")) << cp;
  }
  EXPECT_EQ(FindCodePage(4242), nullptr);
}

TEST(CodePage, Cp1252UndefinedBytesMapToC1ControlsLikeWindows) {
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    bool invalid = false;
    std::string expected;
    expected += static_cast<char>(0xC2);
    expected += static_cast<char>(b);
    EXPECT_EQ(CodePageToUtf8(Bytes({b}), 1252, &invalid), expected) << b;
    EXPECT_FALSE(invalid);
  }
  EXPECT_EQ(CodePageToUtf8(Bytes({0x80, 0x9F, 0xE9}), 1252), "\u20AC\u0178\u00E9");
}

TEST(CodePage, SingleByteCodePagesRoundTripEveryDefinedByte) {
  for (uint32_t cp : {437u, 850u, 866u, 1250u, 1251u, 1252u, 1254u, 1256u, 28591u, 28605u}) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    bool invalid = false;
    bool lossy = false;
    const std::string text = CodePageToUtf8(all, cp, &invalid);
    EXPECT_FALSE(invalid) << cp;
    EXPECT_EQ(Utf8ToCodePage(text, cp, &lossy), all) << cp;
    EXPECT_FALSE(lossy) << cp;
  }
}

// Independent oracle: the WHATWG decoders (node's TextDecoder), which follow
// Windows for these code pages. See data/gen_windows_sbcs.js.
TEST(CodePage, C1RangeOfWindowsCodePagesMatchesWhatwgDecoding) {
  std::ifstream in(KOV_TEST_DATA_DIR "/windows_sbcs.txt");
  ASSERT_TRUE(in) << "missing windows_sbcs.txt";
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint32_t cp = 0;
    int byte = 0;
    unsigned code_point = 0;
    fields >> cp >> std::hex >> byte >> code_point;
    std::string expected;
    if (code_point < 0x800) {
      expected += static_cast<char>(0xC0 | (code_point >> 6));
      expected += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      expected += static_cast<char>(0xE0 | (code_point >> 12));
      expected += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      expected += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    bool invalid = false;
    EXPECT_EQ(CodePageToUtf8(Bytes({byte}), cp, &invalid), expected) << line;
    EXPECT_EQ(invalid, code_point == 0xFFFD) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 9 * 32);
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharAndAreFlagged) {
  bool lossy = false;
  EXPECT_EQ(Utf8ToCodePage("a\u0100\u20AC\U0001F600b", 1252, &lossy), "a?\x80?b");
  EXPECT_TRUE(lossy);
  lossy = false;
  EXPECT_EQ(Utf8ToCodePage("Z\u00FCrich \u0081", 1252, &lossy), "Z\xFCrich \x81");
  EXPECT_FALSE(lossy);
  lossy = false;
  EXPECT_EQ(Utf8ToCodePage("\u00E9\u65E5", 932, &lossy), "?\x93\xFA");
  EXPECT_TRUE(lossy);
}

// The look-alikes come from glibc's transliteration in the "C" locale the
// tests run in (`LC_ALL=C iconv -t ISO-8859-1//TRANSLIT` gives the same).
TEST(CodePage, BestFitWritesLookAlikesAndFlagsOnlyTheDefaultChar) {
  struct Case {
    const char* text;
    uint32_t code_page;
    std::string exact;     // without best fit
    std::string best_fit;  // with best fit
    bool default_left;     // a character without look-alike is still "?"
  };
  const Case cases[] = {
      {"\u201Cq\u201D", 28591, "?q?", "\"q\"", false},
      {"5 \u20AC", 28591, "5 ?", "5 EUR", false},
      {"\u03A9\u0142", 1252, "??", "O?", true},
      {"\uFB01\u65E5", 932, "?\x93\xFA", "fi\x93\xFA", false},  // the iconv path
      {"\u0142", 932, "?", "?", true},
      {"a\u00E9", 1252, "a\xE9", "a\xE9", false},  // exact characters stay
  };
  for (const Case& c : cases) {
    bool lossy = false;
    EXPECT_EQ(Utf8ToCodePage(c.text, c.code_page, &lossy), c.exact) << c.text;
    EXPECT_EQ(lossy, c.exact != c.best_fit || c.default_left) << c.text;
    lossy = false;
    EXPECT_EQ(Utf8ToCodePage(c.text, c.code_page, &lossy, true), c.best_fit) << c.text;
    EXPECT_EQ(lossy, c.default_left) << c.text;
  }
}

TEST(CodePage, MultiByteCodePagesGoThroughIconv) {
  // Oracle: Python's "日本".encode("cp932") and "€".encode("utf-16-le").
  EXPECT_EQ(Utf8ToCodePage("\u65E5\u672C", 932), "\x93\xFA\x96\x7B");
  EXPECT_EQ(CodePageToUtf8("\x93\xFA\x96\x7B", 932), "\u65E5\u672C");
  EXPECT_EQ(Utf8ToCodePage("A\u20AC", 1200), std::string("A\0\xAC\x20", 4));
  EXPECT_EQ(CodePageToUtf8(std::string("\0A\x20\xAC", 4), 1201), "A\u20AC");
  EXPECT_EQ(CodePageToUtf8(Utf8ToCodePage("a+\u20AC", kCpUtf7), kCpUtf7), "a+\u20AC");

  bool invalid = false;
  EXPECT_EQ(CodePageToUtf8("A\x93", 932, &invalid), "A\uFFFD");  // ends inside a character
  EXPECT_TRUE(invalid);
}

// Oracle: Python's unicodedata.normalize("NFC", text).encode(code page).
TEST(CodePage, BaseAndCombiningCharactersBecomePrecomposed) {
  bool lossy = false;
  EXPECT_EQ(Utf8ToCodePage("e\u0301", 1252, &lossy), "\xE9");
  EXPECT_FALSE(lossy);
  EXPECT_EQ(Utf8ToCodePage("o\u0308", 850), "\x94");
  EXPECT_EQ(Utf8ToCodePage("a\u0300", 1258), "\xE0");
  EXPECT_EQ(Utf8ToCodePage("\u304B\u3099", 932), "\x82\xAA");
  // A second mark has nothing to join and no form of its own in 1252.
  EXPECT_EQ(Utf8ToCodePage("Ae\u0301\u0301x", 1252, &lossy), "A\xE9?x");
  EXPECT_TRUE(lossy);
  // Code page 1258 holds the mark itself but not the composed character.
  EXPECT_EQ(Utf8ToCodePage("e\u0323", 1258), "e\xF2");
  // The Unicode encodings keep the text as it is.
  EXPECT_EQ(Utf8ToCodePage("e\u0301", 1200), std::string("e\0\x01\x03", 4));
}

TEST(CodePage, Utf8IsCheckedNotConverted) {
  bool invalid = false;
  EXPECT_EQ(CodePageToUtf8("ok \u00E9", kCpUtf8, &invalid), "ok \u00E9");
  EXPECT_FALSE(invalid);
  EXPECT_EQ(CodePageToUtf8("a\xFF", kCpUtf8, &invalid), "a\uFFFD");
  EXPECT_TRUE(invalid);
}

// ASCII text goes out unchanged where the code page writes ASCII as
// itself; where it does not (EBCDIC), every character is still mapped, and
// the result decodes back to the text either way.
TEST(CodePage, AsciiTextIsWrittenAsItselfOnlyWhereTheCodePageDoesSo) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  for (uint32_t cp : {1252u, 850u, 28591u, 20127u, 65001u, 37u, 500u, 1047u}) {
    bool lossy = false;
    const std::string out = Utf8ToCodePage(ascii, cp, &lossy);
    EXPECT_FALSE(lossy) << cp;
    EXPECT_EQ(CodePageToUtf8(out, cp), ascii) << cp;
    const bool ebcdic = cp == 37u || cp == 500u || cp == 1047u;
    EXPECT_EQ(out == ascii, !ebcdic) << cp;
  }
  EXPECT_EQ(Utf8ToCodePage("AZ", 37), "\xC1\xE9");
  // The answer remembered for the last page is that page's alone: an
  // unknown page is refused even for ASCII, and the pages after it are
  // written as before.
  for (int round = 0; round < 2; ++round) {
    EXPECT_THROW(Utf8ToCodePage("AZ", 12345u), Exception);
    EXPECT_EQ(Utf8ToCodePage("AZ", 37), "\xC1\xE9");
    EXPECT_EQ(Utf8ToCodePage("AZ", 1252), "AZ");
  }
}

TEST(CodePage, UnknownCodePageRaises) {
  EXPECT_THROW(CodePageToUtf8("x", 4242), Exception);
  EXPECT_THROW(Utf8ToCodePage("x", 4242), Exception);
}

TEST(CodePage, CharsetNames) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"UTF-8", 65001},
      {"utf8", 65001},
      {"ISO-8859-1", 28591},
      {"iso8859-15", 28605},
      {"windows-1252", 1252},
      {"CP1251", 1251},
      {"ANSI_X3.4-1968", 20127},
      {"EUC-KR", 51949},
      {"KOI8-R", 20866},
      {"bogus", 0},
      {"", 0},
      {"cp99999999999", 0},
  };
  for (const auto& [name, cp] : cases) EXPECT_EQ(CodePageFromCharset(name), cp) << name;
}

}  // namespace
}  // namespace kov::platform
