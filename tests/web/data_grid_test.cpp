/*
 * Drives a grid of five rows through post-backs, as a browser's clicks would, and checks which
 * rows it then shows. Parameters of the form "sort:column" and "page:index", both counted from
 * zero, reach the grid through DecodePostBack. Sort order and page persist in the grid between
 * calls, so the steps of a test build on one another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/controls/data_grid.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "web/page_render.h"
#include "web/post_back.h"
#include "web/web_errors.h"

namespace kov::web::data_grid_test {

class DataGridTest : public ::testing::Test {
 protected:
  DataGridTest() : grid_(form_.Make<DataGrid>()) {
    grid_.AddColumn("Name");
    grid_.AddColumn("Hours", DataGrid::ColumnKind::kNumber);
    // The last argument turns sorting off for this column: "sort:2" is refused below and its
    // header renders without a link.
    grid_.AddColumn("Note", DataGrid::ColumnKind::kText, false);
    grid_.SetRows({{"Cole", "10", "a"},
                   {"Abe", "9.5", "b"},
                   {"Bea", "n/a", "c"},
                   {"Dan", "100", "d"},
                   {"Eve", "9.5", "e"}});
    // Five rows at two a page give pages 0 to 2, the last holding one row.
    grid_.SetPageSize(2);
  }

  // The first cell of each shown row, after the post-back's parameter.
  std::string Shown(const std::string& param) {
    DecodePostBack(form_, {{kActionField, "DATAGRID1"}, {kActionParamField, param}});
    std::string names;
    for (const auto* row : grid_.PageRows()) names += (*row)[0] + " ";
    return names;
  }

  // Must stay declared before grid_, whose initializer makes the grid on this form.
  Form form_;
  DataGrid& grid_;
};

TEST_F(DataGridTest, SortsByColumnAndTurnsPages) {
  struct Step {
    std::string param, shown;
    int page;
  } const steps[] = {
      {"page:1", "Bea Dan ", 1},  {"page:2", "Eve ", 2},
      {"sort:0", "Abe Bea ", 0},  // a sort starts again at the first page
      {"sort:0", "Eve Dan ", 0},  // the same column again: descending
      {"sort:1", "Abe Eve ", 0},  // by value, equal values in the rows' order
      {"page:1", "Cole Dan ", 1}, {"page:2", "Bea ", 2},  // not a number: after the numbers
      {"sort:1", "Bea Dan ", 0},
  };
  // Order matters, as each step starts from the state the last one left. The first "sort:1" yields
  // 9.5 (Abe), 9.5 (Eve), 10, 100, n/a. Abe precedes Eve as in SetRows, although the descending
  // name sort before it had Eve first.
  for (const Step& step : steps) {
    EXPECT_EQ(Shown(step.param), step.shown) << step.param;
    EXPECT_EQ(grid_.Page(), step.page) << step.param;
  }
}

// A parameter the grid does not offer changes nothing, values included.
TEST_F(DataGridTest, UnknownParameterIsRefusedBeforeAnythingChanges) {
  // Posted along with each bad parameter, to show that the refusal comes before any field takes
  // its value.
  auto& edit = form_.Make<Edit>();
  for (const char* param :
       {"sort:2", "sort:3", "sort:-1", "page:3", "page:-1", "page:1x", "sort:", "x", ""}) {
    EXPECT_THROW(
        DecodePostBack(form_,
                       {{kActionField, "DATAGRID1"}, {kActionParamField, param}, {"EDIT1", "v"}}),
        EWebPostBack)
        << param;
    EXPECT_EQ(edit.Text(), "") << param;
    EXPECT_EQ(grid_.Page(), 0) << param;
    // A sort column of -1 means that no sort has been chosen yet.
    EXPECT_EQ(grid_.SortColumn(), -1) << param;
  }
  // A row must have as many cells as the grid has columns, here three.
  EXPECT_THROW(grid_.SetRows({{"only one cell"}}), EWebPage);
}

TEST_F(DataGridTest, RendersHeaderRowsAndPager) {
  // Called only to change the grid's state. The sort has to come first because it returns to page
  // 0.
  Shown("sort:1");
  Shown("page:1");
  HtmlWriter out;
  PageContext page;
  grid_.RenderHtml(out, page);
  // The pager's labels count from one but its parameters from zero: label 3 posts "page:2". The
  // current page is a plain span without a link.
  EXPECT_EQ(
      out.Html(),
      "<table id=\"DATAGRID1\"><thead><tr>"
      "<th><a href=\"#\" "
      "onclick=\"SubmitClickConfirm(&apos;DATAGRID1&apos;,&apos;sort:0&apos;,false,&apos;&apos;);"
      "return false;\">Name</a></th>"
      "<th class=\"sorted-asc\"><a href=\"#\" "
      "onclick=\"SubmitClickConfirm(&apos;DATAGRID1&apos;,&apos;sort:1&apos;,"
      "false,&apos;&apos;);return false;\">Hours</a></th>"
      "<th>Note</th></tr></thead><tbody>"
      "<tr><td>Cole</td><td>10</td><td>a</td></tr><tr><td>Dan</td><td>100</td><td>d</td></tr>"
      "</tbody></table><div id=\"DATAGRID1_PAGER\">"
      "<a href=\"#\" "
      "onclick=\"SubmitClickConfirm(&apos;DATAGRID1&apos;,&apos;page:0&apos;,false,&apos;&apos;);"
      "return false;\">1</a><span>2</span>"
      "<a href=\"#\" "
      "onclick=\"SubmitClickConfirm(&apos;DATAGRID1&apos;,&apos;page:2&apos;,false,&apos;&apos;);"
      "return false;\">3</a></div>");
}

}  // namespace kov::web::data_grid_test
