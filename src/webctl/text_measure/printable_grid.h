#pragma once

#include <string>
#include <vector>

namespace kov::webctl {

enum class TPrintAlignment { Left, Right, Center };
enum class TPrintWidthType { None, Absolute, Percent };

// A column of a grid as the print pages print it.
struct TPrintGridColumn {
  std::string Title;
  bool Visible = true;
  TPrintAlignment Alignment = TPrintAlignment::Left;
  TPrintWidthType WidthType = TPrintWidthType::None;
  int Width = 0;
};

// What a grid shows: its columns and the texts of its cells, row by row.
struct TPrintGrid {
  std::vector<TPrintGridColumn> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// The printable HTML table of the grid's visible columns from startColumn
// up to but not including endColumn: a print style, a header row (titles
// with "_" as blanks) and the rows, every text HTML-encoded. The header
// class is "printheader" for Internet Explorer, else "printheaderFF".
std::string GetHtmlTableFromGrid(bool internetExplorer, const TPrintGrid& grid, int startColumn,
                                 int endColumn);

}  // namespace kov::webctl
