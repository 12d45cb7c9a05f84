#include "webctl/text_measure/text_measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webctl/text_measure/printable_grid.h"

namespace kov::webctl {
namespace {

int MeasuredWidth(const std::string& text) { return MeasureTextWidth(text, kMeasureFontHeight); }

TEST(TextMeasure, WidthsOfTheMeasuringFont) {
  EXPECT_EQ(GetWebStringWidth(""), 1);
  EXPECT_EQ(GetWebStringWidth("   "), 1);
  // A proportional font: "W" wider than "i"; widths add up (no kerning);
  // the blanks around a text count.
  EXPECT_GT(MeasuredWidth("W"), 2 * MeasuredWidth("i"));
  EXPECT_EQ(MeasuredWidth("ab"), MeasuredWidth("a") + MeasuredWidth("b"));
  EXPECT_EQ(GetWebStringWidth(" Hello "), MeasuredWidth(" ") * 2 + MeasuredWidth("Hello"));
  EXPECT_EQ(MeasuredWidth("M\xC3\xBCller"), MeasuredWidth("M") + MeasuredWidth("\xC3\xBC") + MeasuredWidth("ller"));
  // Twice the height, about twice the width.
  EXPECT_NEAR(MeasureTextWidth("Hello world", 36), 2 * MeasuredWidth("Hello world"), 3);
  // The original's font gives about 7 pixels a lower-case letter at 18
  // pixels; DejaVu Sans is wider, around 10.
  EXPECT_GE(MeasuredWidth("abcdefghij"), 70);
  EXPECT_LE(MeasuredWidth("abcdefghij"), 115);
}

TEST(TextMeasure, HeightCountsWrappedLines) {
  EXPECT_EQ(GetWebStringHeight("", 100, 18), 18);
  const int word = MeasuredWidth("aaa");
  // Each word alone on its line: three lines are (18 - 3) * 3 + 3.
  EXPECT_EQ(GetWebStringHeight("aaa aaa aaa", word + 1, 18), 48);
  EXPECT_EQ(GetWebStringHeight("aaa aaa", word + 1, 18), 33);
  // Two words fit on a line when their widths (blanks take none) do.
  EXPECT_EQ(GetWebStringHeight("aaa aaa", 2 * word, 18), 18);
  // A word wider than the limit counts as the limit; first, it starts no line.
  EXPECT_EQ(GetWebStringHeight("aaaaaaaaaaaaaaaaaaaa", word, 18), 18);
  EXPECT_EQ(GetWebStringHeight("aaaaaaaaaaaaaaaaaaaa aaa", word, 18), 33);
  // Measured decoded: an ampersand is one character wide, not five.
  EXPECT_EQ(GetWebStringHeight("a&b a&b", 2 * MeasuredWidth("a&b"), 18), 18);
}

TEST(TextMeasure, WidthStringEncodesAndCutsWideWords) {
  EXPECT_EQ(GetWidthString("   ", 100), "");
  EXPECT_EQ(GetWidthString("a&b <c>", 300), "a&amp;b &lt;c&gt;");
  // "aaaa" at the limit of two letters: pieces of the letter that reached it.
  const int two = MeasuredWidth("aa");
  EXPECT_EQ(GetWidthString("aaaa", two), "aa<BR>aa<BR>");
  EXPECT_EQ(GetWidthString("aaaaa x", two), "aa<BR>aa<BR>a x");
  // A UTF-8 character is never cut.
  EXPECT_EQ(GetWidthString("\xC3\xBC\xC3\xBC\xC3\xBC", MeasuredWidth("\xC3\xBC")), "\xC3\xBC<BR>\xC3\xBC<BR>\xC3\xBC<BR>");
}

TEST(PrintableGrid, PrintsVisibleColumnsOfTheRange) {
  TPrintGrid grid;
  grid.Columns = {{"First_Name", true, TPrintAlignment::Left, TPrintWidthType::Absolute, 120},
                  {"Hidden", false, TPrintAlignment::Left, TPrintWidthType::None, 0},
                  {"Hours", true, TPrintAlignment::Right, TPrintWidthType::Percent, 20},
                  {"End", true, TPrintAlignment::Center, TPrintWidthType::None, 0}};
  const std::string empty = GetHtmlTableFromGrid(false, grid, 0, 4);
  EXPECT_EQ(empty.substr(empty.find("</style>") + 8),
            "<table cellspacing=\"1\" padding=\"2\" class=\"printgrid\" style=\"width:100%\"></table>");
  grid.Rows = {{"Ann <b>", "x", "7", "e"}, {"Bea", "y", "12", "e"}};
  const std::string html = GetHtmlTableFromGrid(false, grid, 0, 3);
  const std::string table = html.substr(html.find("</style>") + 8);
  EXPECT_EQ(table,
            "<table cellspacing=\"1\" padding=\"2\" class=\"printgrid\" style=\"width:100%\">"
            "<thead style=\"display:table-header-group; page-break-before:auto;\"><tr class=\"headerprint\">"
            "<th class=\"printheaderFF\" style=\"text-align:left; width: 120px;\">First Name</th>"
            "<th class=\"printheaderFF\" style=\"text-align:right; width: 20%;\">Hours</th></tr></thead><tbody>"
            "<tr class=\"evenprint wrapWord\"><td style=\"text-align:left; width: 120px;\">Ann &lt;b&gt;</td>"
            "<td style=\"text-align:right; width: 20%;\">7</td></tr>"
            "<tr class=\"oddprint wrapWord\"><td style=\"text-align:left; width: 120px;\">Bea</td>"
            "<td style=\"text-align:right; width: 20%;\">12</td></tr></tbody></table>");
  EXPECT_NE(GetHtmlTableFromGrid(true, grid, 0, 3).find("class=\"printheader\""), std::string::npos);
}

}  // namespace
}  // namespace kov::webctl
