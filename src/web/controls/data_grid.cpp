/*
 * Sorts, pages and draws a table of text rows, with the sort and page state kept in the grid
 * between posts. RenderHtml writes "sort:" and "page:" parameters into its links; when one comes
 * back, AcceptsParam and Submit read it through the same SortParam and PageParam, so both agree on
 * what is valid. PageRows applies the state on each call and leaves the stored rows in their own
 * order.
 */
#include "web/controls/data_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <optional>

#include "platform/text/log_text.h"
#include "web/controls/submit_script.h"
#include "web/html_writer.h"
#include "web/web_errors.h"

namespace kov::web {
namespace {

// A whole decimal number without sign or leading blanks, else -1.
int WholeNumber(std::string_view text) {
  int value = -1;
  // Overflow and a leading "+" fail in from_chars; "-0" would parse as 0, so the minus sign is
  // tested separately.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() && text[0] != '-'
             ? value
             : -1;
}

std::optional<double> NumberOf(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A NaN compares false with everything and would break the ordering the sort relies on, so it
  // counts as text.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || std::isnan(value))
    return std::nullopt;
  return value;
}

}  // namespace

void DataGrid::AddColumn(std::string caption, ColumnKind kind, bool sortable) {
  columns_.push_back({std::move(caption), kind, sortable});
}

void DataGrid::SetRows(std::vector<Row> rows) {
  // All rows are checked before any is stored, so a refused set leaves the old rows and page in
  // place.
  for (const Row& row : rows)
    if (row.size() != columns_.size())
      throw EWebPage("\"" + Name() + "\" has " + std::to_string(columns_.size()) +
                     " columns, not " + std::to_string(row.size()));
  rows_ = std::move(rows);
  page_ = 0;
}

void DataGrid::SetPageSize(int rows_per_page) {
  page_size_ = std::max(rows_per_page, 0);
  // Fewer pages may remain after the change, so the current page is pulled back to the last one.
  // PageCount is at least 1, which keeps the index from going negative.
  page_ = std::min(page_, PageCount() - 1);
}

int DataGrid::PageCount() const {
  if (page_size_ == 0 || rows_.empty()) return 1;
  // Rounds up: 25 rows at 10 a page give (25 + 9) / 10 = 3 pages.
  return static_cast<int>((rows_.size() + page_size_ - 1) / page_size_);
}

std::vector<const DataGrid::Row*> DataGrid::PageRows() const {
  // Sorts row indexes instead of rows. The returned pointers lead into rows_, so they hold only
  // until the rows are replaced.
  std::vector<size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (sort_column_ >= 0) {
    const size_t column = static_cast<size_t>(sort_column_);
    const bool numbers = columns_[column].kind == ColumnKind::kNumber;
    // Is a before b in ascending order?
    const auto before = [&](size_t a, size_t b) {
      const std::string& x = rows_[a][column];
      const std::string& y = rows_[b][column];
      if (numbers) {
        const auto nx = NumberOf(x), ny = NumberOf(y);
        if (nx && ny) return *nx < *ny;
        // With just one number in the pair, the number comes first in ascending order; two
        // non-numbers fall through to the text comparison.
        if (nx || ny) return nx.has_value();
      }
      return x < y;
    };
    // Descending swaps the arguments instead of negating the result, so equal cells still compare
    // as equal and keep their original order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return descending_ ? before(b, a) : before(a, b); });
  }
  const size_t first = page_size_ == 0 ? 0 : static_cast<size_t>(page_) * page_size_;
  // With 25 rows at 10 a page, page 2 shows indexes 20 to 24, as the end is cut from 30 to 25.
  const size_t last = page_size_ == 0 ? order.size() : std::min(order.size(), first + page_size_);
  std::vector<const Row*> shown;
  for (size_t i = first; i < last; ++i) shown.push_back(&rows_[order[i]]);
  return shown;
}

int DataGrid::SortParam(std::string_view param) const {
  if (param.substr(0, 5) != "sort:") return -1;
  // The prefix matched, so the text has at least five characters and substr(5) cannot throw; a
  // bare "sort:" gives an empty text and -1.
  const int column = WholeNumber(param.substr(5));
  return column >= 0 && column < static_cast<int>(columns_.size()) && columns_[column].sortable
             ? column
             : -1;
}

int DataGrid::PageParam(std::string_view param) const {
  if (param.substr(0, 5) != "page:") return -1;
  const int page = WholeNumber(param.substr(5));
  // A text that is no number is already -1 and passes through as the refusal.
  return page < PageCount() ? page : -1;
}

bool DataGrid::AcceptsParam(std::string_view param) const {
  return SortParam(param) >= 0 || PageParam(param) >= 0;
}

void DataGrid::Submit(std::string_view param) {
  if (const int column = SortParam(param); column >= 0) {
    // Must run before sort_column_ changes: the same column again flips the direction, while
    // another column starts ascending.
    descending_ = column == sort_column_ && !descending_;
    sort_column_ = column;
    page_ = 0;
  } else if (const int page = PageParam(param); page >= 0) {
    page_ = page;
  } else {
    throw EWebPostBack("\"" + HtmlName() + "\" does not take the parameter \"" +
                       platform::LogSafeExcerpt(param, 80) + "\"");
  }
}

void DataGrid::RenderHtml(HtmlWriter& out, PageContext& /*page*/) const {
  out.Open("table").Attr("id", HtmlName()).Open("thead").Open("tr");
  for (size_t i = 0; i < columns_.size(); ++i) {
    out.Open("th");
    if (static_cast<int>(i) == sort_column_)
      out.Attr("class", descending_ ? "sorted-desc" : "sorted-asc");
    if (columns_[i].sortable && Enabled()) {
      out.Open("a")
          .Attr("href", "#")
          .Attr("onclick", SubmitClickScript(*this, "sort:" + std::to_string(i), false, ""));
      out.Text(columns_[i].caption).End("a");
    } else {
      out.Text(columns_[i].caption);
    }
    out.End("th");
  }
  out.End("tr").End("thead").Open("tbody");
  for (const Row* row : PageRows()) {
    out.Open("tr");
    for (const std::string& cell : *row) out.Open("td").Text(cell).End("td");
    out.End("tr");
  }
  out.End("tbody").End("table");
  if (PageCount() < 2) return;
  out.Open("div").Attr("id", HtmlName() + "_PAGER");
  for (int p = 0; p < PageCount(); ++p) {
    // The current page, and every page of a disabled grid, is plain text without a link. Labels
    // count from 1, parameters from 0.
    if (p == page_ || !Enabled()) {
      out.Open("span").Text(std::to_string(p + 1)).End("span");
    } else {
      out.Open("a")
          .Attr("href", "#")
          .Attr("onclick", SubmitClickScript(*this, "page:" + std::to_string(p), false, ""));
      out.Text(std::to_string(p + 1)).End("a");
    }
  }
  out.End("div");
}

}  // namespace kov::web
