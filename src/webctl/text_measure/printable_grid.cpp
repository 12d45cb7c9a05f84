/*
 * Writes a grid as one HTML string: a style block, then a table with head and body. The column
 * range is clamped once, and both loops walk it and skip the same hidden columns, which keeps the
 * cells under their titles. Small helpers turn a column's alignment and width into the inline
 * style that both share.
 */
#include "webctl/text_measure/printable_grid.h"

#include <algorithm>

#include "core/text/web_encoding.h"

namespace kov::webctl {
namespace {

// Left shares the final return with any value outside the enum, so the style gets a valid word in
// each case.
const char* PrintAlignment(TPrintAlignment alignment) {
  switch (alignment) {
    case TPrintAlignment::Right:
      return "right";
    case TPrintAlignment::Center:
      return "center";
    case TPrintAlignment::Left:
      break;
  }
  return "left";
}

// An absolute width of 120 gives "width: 120px;". Without a width type the result is empty and the
// browser sizes the column.
std::string PrintWidth(const TPrintGridColumn& column) {
  switch (column.WidthType) {
    case TPrintWidthType::Absolute:
      return "width: " + std::to_string(column.Width) + "px;";
    case TPrintWidthType::Percent:
      return "width: " + std::to_string(column.Width) + "%;";
    case TPrintWidthType::None:
      break;
  }
  return "";
}

std::string PrintCellStyle(const TPrintGridColumn& column) {
  return std::string("text-align:") + PrintAlignment(column.Alignment) + "; " + PrintWidth(column);
}

}  // namespace

std::string GetHtmlTableFromGrid(bool internetExplorer, const TPrintGrid& grid, int startColumn,
                                 int endColumn) {
  std::string s =
      "<style type=\"text/css\" media=\"print,screen\" >body{ background-color: #FFFFFF; overflow: "
      "visible !important;} thead { display:table-header-group; page-break-before:auto; } tbody { "
      "display:table-row-group; } tfoot { display:table-footer-group; page-break-before:auto; } "
      "</style>";
  s += "<table cellspacing=\"1\" padding=\"2\" class=\"printgrid\" style=\"width:100%\">";
  // Callers may pass a range wider than the grid: with 5 columns, -1 and 99 become 0 and 5. A
  // start at or past the end gives rows without cells.
  const int first = std::max(startColumn, 0);
  const int last = std::min(endColumn, static_cast<int>(grid.Columns.size()));
  const char* headerClass = internetExplorer ? "printheader" : "printheaderFF";
  for (size_t r = 0; r < grid.Rows.size(); ++r) {
    // The head is written along with the first row, so a grid without rows has none. Row 0 is
    // still printed as data below.
    if (r == 0) {
      s += "<thead style=\"display:table-header-group; page-break-before:auto;\"><tr class=\"headerprint\">";
      for (int c = first; c < last; ++c) {
        const TPrintGridColumn& column = grid.Columns[static_cast<size_t>(c)];
        if (!column.Visible) continue;
        std::string title = column.Title;
        std::replace(title.begin(), title.end(), '_', ' ');
        s += std::string("<th class=\"") + headerClass + "\" style=\"" + PrintCellStyle(column) + "\">" +
             core::HTMLEncode(title) + "</th>";
      }
      s += "</tr></thead><tbody>";
    }
    s += r % 2 == 0 ? "<tr class=\"evenprint wrapWord\">" : "<tr class=\"oddprint wrapWord\">";
    const std::vector<std::string>& row = grid.Rows[r];
    for (int c = first; c < last; ++c) {
      const TPrintGridColumn& column = grid.Columns[static_cast<size_t>(c)];
      if (!column.Visible) continue;
      // A row shorter than the column list is filled up with empty cells, so later columns stay in
      // place.
      const std::string cell = static_cast<size_t>(c) < row.size() ? row[static_cast<size_t>(c)] : "";
      s += "<td style=\"" + PrintCellStyle(column) + "\">" + core::HTMLEncode(cell) + "</td>";
    }
    s += "</tr>";
  }
  // The body is opened at row 0, so it is closed under the same condition.
  if (!grid.Rows.empty()) s += "</tbody>";
  s += "</table>";
  return s;
}

}  // namespace kov::webctl
