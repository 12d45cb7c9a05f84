/*
 * Writes the markup and the start-up script for a grid that the browser builds itself. The data is
 * one XML string: RowsCount reads the count from it, RenderHtml puts it in a hidden input, and
 * InitScript hands it to the client object. InitScript also turns the options and visible columns
 * into calls on that object, and RenderHtml registers the function and then the call that runs it.
 * Options, columns and data must therefore be set before rendering.
 */
#include "webctl/grid/kov_iw_grid.h"

#include <charconv>

#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

const char* GridBool(bool value) { return value ? "true" : "false"; }

const char* GridAlignment(TKovColumnAlignment alignment) {
  switch (alignment) {
    case TKovColumnAlignment::Right:
      return "colAlignRight";
    case TKovColumnAlignment::Center:
      return "colAlignCenter";
    case TKovColumnAlignment::Left:
      break;
  }
  return "colAlignLeft";
}

// The quotes are part of the result because InitScript pastes it in as a script argument: 120
// gives "120px" or "120%". Automatic width ignores the number.
std::string GridColumnWidth(const TKovIWGridColumn& column) {
  if (column.UseAutoWidth) return "\"auto\"";
  return "\"" + std::to_string(column.Width) + (column.UsePixelsWidth ? "px" : "%") + "\"";
}

}  // namespace

void TKovIWGrid::AddColumn(std::unique_ptr<TKovIWGridColumn> column) {
  // Keeping null out of the list lets InitScript use each column without a test.
  if (column) columns_.push_back(std::move(column));
}

TKovIWGridColumn* TKovIWGrid::Columns(int index) const {
  if (index < 0 || index >= ColCount()) return nullptr;
  return columns_[static_cast<size_t>(index)].get();
}

int TKovIWGrid::RowsCount() const {
  static constexpr std::string_view kOpen = "<rowCount>";
  const size_t open = xml_.find(kOpen);
  const size_t close = xml_.find("</rowCount>");
  // The last test covers a closing tag that stands before the opening one, which would make the
  // range below run backwards.
  if (open == std::string::npos || close == std::string::npos || open + kOpen.size() > close)
    return 0;
  const char* first = xml_.data() + open + kOpen.size();
  const char* last = xml_.data() + close;
  int count = 0;
  const auto [end, error] = std::from_chars(first, last, count);
  // The whole text must be the number: "12" gives 12, while "12a", " 12", an empty element or a
  // value too large for int gives 0.
  return error == std::errc() && end == last ? count : 0;
}

std::string TKovIWGrid::RenderStyle() const {
  std::string style = "z-index:" + std::to_string(ZIndex) + ";";
  if (WidthType == TKvpWidthType::wtPerc) style += "width:" + std::to_string(Width) + "%";
  return style;
}

std::string TKovIWGrid::InitScript() const {
  const std::string n = HtmlName();
  const std::string obj = "\rKovGrid" + n + "Obj";
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\r\n"; };
  line("\rvar KovGrid" + n + "Obj = null;");
  line("\rfunction initKovGrid" + n + "(){");
  line(obj + " = new KovWebGrid(\"" + n + "\");");
  // The classes and the two expressions are the page's own script text.
  if (!HeaderCss.empty()) line(obj + ".gridHeaderCss = \"" + TextToJSStringLiteral(HeaderCss) + "\"; ");
  if (!HeaderCssFirefox.empty())
    line(obj + ".gridHeaderCssFF = \"" + TextToJSStringLiteral(HeaderCssFirefox) + "\"; ");
  line(obj + ".useFixedTableLayoutForFirefox = " + GridBool(UseFixedTableLayoutForFirefox) + ";");
  if (!ExecAfterAddRow.empty()) line(obj + ".execAfterAddRow = " + ExecAfterAddRow + "; ");
  if (!ExecAfterSetRowData.empty())
    line(obj + ".execAfterSetRowData = " + ExecAfterSetRowData + "; ");
  line(obj + ".useInternalResizeManager = " + GridBool(UseInternalResizeManager) + ";");
  line(obj + ".createComps();");
  if (ShowPositionColumn) line(obj + ".addPositionColumn();");
  for (const auto& column : columns_) {
    // Skipped columns shift the client's numbering: with the second of three hidden, the third is
    // the second one added.
    if (!column->Visible) continue;
    line(obj + ".addColumn(\"" + TextToJSStringLiteral(column->Title) + "\", " +
         GridColumnWidth(*column) + ", false, false, " + std::to_string(column->Coltype) + ", " +
         GridAlignment(column->Alignment) + ", false, false, \"" +
         TextToJSStringLiteral(column->Hint) + "\");");
  }
  if (ShowRowManagementColumn) line(obj + ".addManagementColumn();");
  line(obj + ".isSubmitable = " + GridBool(IsSubmitable) + ";");
  // The text from ClearValue is not empty, so a cleared grid still loads its XML; the other branch
  // is for a grid never given a value.
  if (!xml_.empty())
    line(obj + ".setGridDataFromXml( \"" + CheckAllQuotesJSChar(xml_) + "\" );");
  else if (IsSubmitable)
    line(obj + ".setSubmitValue();");
  s += "}";
  return s;
}

void TKovIWGrid::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  const std::string n = HtmlName();
  out.Open("div").Attr("id", n + "div").Attr("style", RenderStyle());
  out.Void("input").Attr("ID", n).Attr("NAME", n).Attr("TYPE", "hidden");
  out.Attr("style", "visibility:hidden;display:none;width:0;height:0").Attr("value", xml_);
  out.End("div");
  page.AddScriptFile(ClientScriptUrl("KovWebGrid", "kov_webgrid.js"));
  page.AddStyleSheet(ControlsStyleSheetUrl());
  web::CheckScriptText(InitScript());
  page.AddScriptOnce(InitScript());
  // The script added above only defines the function; this call creates the grid.
  page.AddToInitProc("\rinitKovGrid" + n + "();");
}

}  // namespace kov::webctl
