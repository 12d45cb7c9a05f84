#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/control.h"

namespace kov::web {

// A table of rows with sortable columns and pages. The user sorts by a
// column's header (again: the other way round) and turns pages with the
// pager's links; both post back with the grid acting and the parameter
// "sort:<column>" or "page:<page>" (both counted from 0). Rows are text;
// a number column sorts by value, with cells that are not numbers after
// the numbers. Sorting is stable, so equal cells keep the rows' order.
class DataGrid : public Control {
 public:
  enum class ColumnKind { kText, kNumber };
  using Row = std::vector<std::string>;

  DataGrid() : Control("DataGrid") {}
  void AddColumn(std::string caption, ColumnKind kind = ColumnKind::kText, bool sortable = true);
  // Raises EWebPage for a row whose cell count is not the column count. The
  // grid goes back to its first page.
  void SetRows(std::vector<Row> rows);
  // Rows a page; 0: all rows on one page.
  void SetPageSize(int rows_per_page);

  int Page() const { return page_; }
  int PageCount() const;
  int SortColumn() const { return sort_column_; }  // -1: the rows' own order
  bool SortDescending() const { return descending_; }
  // The rows of the current page, in the order shown.
  std::vector<const Row*> PageRows() const;

  bool AcceptsParam(std::string_view param) const override;
  void Submit(std::string_view param) override;
  void RenderHtml(HtmlWriter& out, PageContext& page) const override;

 private:
  struct Column {
    std::string caption;
    ColumnKind kind;
    bool sortable;
  };
  // The column or page a parameter names, or -1 when it names none.
  int SortParam(std::string_view param) const;
  int PageParam(std::string_view param) const;

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  int page_size_ = 0;
  int page_ = 0;
  int sort_column_ = -1;
  bool descending_ = false;
};

}  // namespace kov::web
