/*
 * Renders the building blocks of a dialog: a link, a text area and a layout table. The table keeps
 * its cells row by row in one vector, and its cell setters go through At, which checks the
 * position, so SetSize must come before filling. A cell draws its component when that is visible
 * and its stored HTML otherwise.
 */
#include "webctl/dialogs/dialog_parts.h"

#include <stdexcept>

#include "web/controls/submit_script.h"
#include "web/html_writer.h"

namespace kov::webctl {

void TDialogLink::RenderHtml(web::HtmlWriter& out, web::PageContext& /*page*/) const {
  out.Open("a").Attr("id", HtmlName()).Attr("href", "#");
  if (!css_.empty()) out.Attr("class", css_);
  // A disabled link gets no onclick, so a click neither runs the script nor posts. The "return
  // false" after a browser script keeps the browser from following the "#" address.
  if (Enabled())
    out.Attr("onclick", browser_click_.empty() ? web::SubmitClickScript(*this, "", false, "")
                                               : browser_click_ + "; return false;");
  out.Text(caption_).End("a");
}

void TDialogMemo::RenderHtml(web::HtmlWriter& out, web::PageContext& /*page*/) const {
  out.Open("textarea").Attr("id", HtmlName()).Attr("name", HtmlName());
  if (!css_.empty()) out.Attr("class", css_);
  out.Attr("style", "width:100%;height:100%;box-sizing:border-box;");
  // Browsers do not post a disabled text area, so its text does not come back with the page.
  if (!Enabled()) out.Flag("disabled");
  out.Text(text_).End("textarea");
}

void TDialogCompGrid::SetSize(int rows, int columns) {
  if (rows < 0 || columns < 0) throw std::invalid_argument("A dialog grid's size cannot be negative");
  columns_ = columns;
  // Assigning replaces all cells, so resizing drops earlier content, components and widths. The
  // casts come first so that the product is not computed in int.
  cells_.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), Cell{});
}

TDialogCompGrid::Cell& TDialogCompGrid::At(int row, int column) {
  // The column is checked by itself because the flat index alone would not catch it: in a 2 by 2
  // grid, cell (0, 2) has index 2, which is really cell (1, 0).
  if (row < 0 || column < 0 || column >= columns_ ||
      static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column) >=
          cells_.size())
    throw std::out_of_range("The dialog grid has no cell (" + std::to_string(row) + ", " +
                            std::to_string(column) + ")");
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) +
                static_cast<size_t>(column)];
}

void TDialogCompGrid::SetCellHtml(int row, int column, std::string html) {
  At(row, column).html = std::move(html);
}

void TDialogCompGrid::SetCellComponent(int row, int column, const web::Component* component) {
  // Only the pointer is stored. The component must outlive the grid's use of it.
  At(row, column).component = component;
}

void TDialogCompGrid::SetCellWidth(int row, int column, std::string width) {
  At(row, column).width = std::move(width);
}

bool TDialogCompGrid::Holds(const web::Component* component) const {
  // Cells without a component hold null, so asking for null would find those. Pass a real
  // component.
  for (const Cell& cell : cells_)
    if (cell.component == component) return true;
  return false;
}

void TDialogCompGrid::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  out.Open("table").Attr("id", HtmlName());
  if (!css_.empty()) out.Attr("class", css_);
  for (size_t first = 0; columns_ > 0 && first < cells_.size(); first += static_cast<size_t>(columns_)) {
    out.Open("tr");
    // SetSize makes whole rows only, so a row that starts inside the vector also ends inside it.
    for (size_t i = first; i < first + static_cast<size_t>(columns_); ++i) {
      const Cell& cell = cells_[i];
      out.Open("td");
      if (!cell.width.empty()) out.Attr("width", cell.width);
      // A hidden component falls back to the cell's HTML, which is empty unless set, and the cell
      // itself stays so the columns keep their places.
      if (cell.component != nullptr && cell.component->Visible())
        cell.component->RenderHtml(out, page);
      else
        out.Raw(cell.html);
      out.End("td");
    }
    out.End("tr");
  }
  out.End("table");
}

}  // namespace kov::webctl
