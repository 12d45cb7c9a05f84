#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/control.h"

namespace kov::webctl {

enum class TKovColumnAlignment { Left, Right, Center };

// One column of the client grid: what the browser's grid object is told in
// its addColumn call.
struct TKovIWGridColumn {
  std::string Title;
  TKovColumnAlignment Alignment = TKovColumnAlignment::Left;
  int Width = 0;
  bool UseAutoWidth = false;
  // Width in pixels rather than percent.
  bool UsePixelsWidth = false;
  // The cell kind the page and the browser's grid object agree on.
  int Coltype = 0;
  // Invisible columns are not sent to the browser.
  bool Visible = true;
  std::string Hint;
};

enum class TKvpWidthType { wtPerc, wtPx };

// The empty grid XML.
inline constexpr char kEmptyGridXml[] = "<grid><rowCount>0</rowCount></grid>";

// A grid the browser builds: the server writes a hidden input carrying the
// grid XML (grid, rowCount, row<i>/cell<j>/type and value) and the script
// that makes a KovWebGrid object with the columns; the object edits the XML
// and the posted value comes back through SetValue.
class TKovIWGrid : public web::Control {
 public:
  TKovIWGrid() : web::Control("KovIWGrid") {}

  // Appends the column; a missing one is ignored.
  void AddColumn(std::unique_ptr<TKovIWGridColumn> column);
  // The column at index, or nullptr outside the list.
  TKovIWGridColumn* Columns(int index) const;
  int ColCount() const { return static_cast<int>(columns_.size()); }

  const std::string& GridDataCellsXml() const { return xml_; }
  // The number in the grid XML's first rowCount element; 0 when there is
  // none or it is not a whole number.
  int RowsCount() const;
  void ClearValue() { SetValue(kEmptyGridXml); }
  void SetValue(std::string_view posted) override { xml_ = std::string(posted); }
  // The grid raises no server event.
  void Submit(std::string_view /*param*/) override {}

  TKvpWidthType WidthType = TKvpWidthType::wtPx;
  int Width = 0;
  int ZIndex = 0;
  bool ShowPositionColumn = false;
  bool ShowRowManagementColumn = false;
  bool IsSubmitable = false;
  bool UseInternalResizeManager = false;
  bool UseFixedTableLayoutForFirefox = false;
  // Script expressions the browser's grid calls after adding a row and
  // after setting a row's data.
  std::string ExecAfterAddRow;
  std::string ExecAfterSetRowData;
  std::string HeaderCss;
  std::string HeaderCssFirefox;

  std::string RenderStyle() const;
  // The function that makes the browser's grid object.
  std::string InitScript() const;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

 private:
  std::string xml_;
  std::vector<std::unique_ptr<TKovIWGridColumn>> columns_;
};

}  // namespace kov::webctl
