#include "core/text/format_utils.h"

#include <gtest/gtest.h>

#include "core/locale/code_pages.h"

namespace kov::core {
namespace {

TEST(FormatUtilsTest, EmptyListGivesEmptyText) {
  EXPECT_EQ(formatGetText({}), "");
  EXPECT_EQ(formatGetXml({}), "");
}

TEST(FormatUtilsTest, XmlOfOneEntry) {
  EXPECT_EQ(formatGetXml({{"H", ""}, {"n", "v"}}), "<H>\r\n\t<n>v</n>\r\n</H>");
}

TEST(FormatUtilsTest, TextAndXmlWithNamelessBlocks) {
  const HeaderEntries items = {
      {"Booking", "ignored"}, {"Start", "1 <May>"}, {"", "line 1\r\nline 2\nline 3"}, {"end", "x"}};
  EXPECT_EQ(formatGetText(items),
            "BOOKING\r\nSTART: 1 <May>\r\n\tline 1\r\n\tline 2\r\n\tline 3\r\nEND: x");
  EXPECT_EQ(formatGetXml(items),
            "<Booking>\r\n\t<Start>1 <May></Start>\r\n\tline 1\r\n\tline 2\r\n\tline 3\r\n"
            "\t<end>x</end>\r\n</Booking>");
  EXPECT_EQ(formatGetText({{"only", ""}}), "ONLY\r\n");
  EXPECT_EQ(formatGetXml({{"only", ""}}), "<only>\r\n\r\n</only>");
}


// The text passes through the default 8-bit code page
// (here 1252, as under a 1252 locale): a character it lacks becomes "?".
TEST(FormatUtilsTest, CharactersTheAnsiCodePageLacksBecomeItsDefault) {
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"\xC3\xA9\xE4\xB8\x80", "\xC3\xA9?"},        // é一
      {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},           // € is in 1252
      {"\xF0\x9F\x98\x80", "?"},                     // outside the BMP: one "?"
      {"plain", "plain"},
  };
  // The default 8-bit code page is what the plain forms use.
  EXPECT_EQ(formatGetText({{"h", ""}, {"n", "\xC3\xA9\xE4\xB8\x80"}}),
            formatGetTextInCodePage({{"h", ""}, {"n", "\xC3\xA9\xE4\xB8\x80"}},
                                    DefaultAnsiCodePage()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(formatGetTextInCodePage({{"h", ""}, {"n", c.value}}, 1252),
              std::string("H\r\nN: ") + c.text);
    EXPECT_EQ(formatGetXmlInCodePage({{"h", ""}, {"n", c.value}}, 1252),
              std::string("<h>\r\n\t<n>") + c.text + "</n>\r\n</h>");
  }
}

}  // namespace
}  // namespace kov::core
