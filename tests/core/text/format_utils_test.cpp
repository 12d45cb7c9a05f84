#include "core/text/format_utils.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kov::core
