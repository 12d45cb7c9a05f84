/*
 * Renders a type-ahead look-up box and takes back the choice the browser posts for it. RenderHtml
 * writes a hidden input holding text and id, plus the script that builds the browser object. While
 * the user types, OnCallBack answers with rows from TypeAheadRows. On a post, Accepts runs
 * OfferedSelection against the session's gateway, and SetValue then stores the selection found
 * there. Text and id live in FSelValue and FSelID and are mirrored into the first column, which
 * AppendColumn writes to the page.
 */
#include "webctl/combos/multi_col_combo.h"

#include "web/call_back.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "web/web_errors.h"
#include "webctl/combos/type_ahead_rows.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

// RenderHtml joins text and id with this and SplitSelection cuts at it, so both sides and the
// browser script must agree on it.
constexpr std::string_view kSeparator = "::::";
constexpr char kMultiColComboScriptKey[] = "KovMultiColCombo";
constexpr char kMultiColComboScriptFile[] = "kov_multi_col_combo.js";

// "new DynCol(table, field, width, id, value, caption)".
void AppendColumn(std::string& out, const TIWMultiColumn& c) {
  out += "new DynCol(";
  web::AppendJsLiteral(out, c.FTableName);
  out += ", ";
  web::AppendJsLiteral(out, c.FFieldName);
  out += Cat(", ", std::to_string(c.FWidth), ", ", std::to_string(c.FID), ", ");
  web::AppendJsLiteral(out, c.FValue);
  out += ", ";
  web::AppendJsLiteral(out, c.FDescription);
  out += ')';
}

}  // namespace

// Keeps the text held so far as the previous one, so setting the same text twice makes both equal.
// The id is not touched: a caller changing the record also calls SetSelID.
void TIWMultiColCombo::SetSelValue(const std::string& text) {
  FPrevValue = FSelValue;
  FSelValue = text;
  if (!FCols.empty()) FCols.front()->FValue = text;
}

void TIWMultiColCombo::SetSelID(int32_t id) {
  FPrevSelID = FSelID;
  FSelID = id;
  if (!FCols.empty()) FCols.front()->FID = id;
}

// Appends to the items already held; nothing is cleared first.
void TIWMultiColCombo::AddItems(const core::TStringList& items) {
  for (int32_t i = 0; i < items.Count(); ++i) FItems.Add(items[i]);
}

namespace {

// The text and id of a posted "text::::id" (see SetValue).
TIWMultiColCombo::TSelection SplitSelection(std::string_view posted) {
  // Searching from the end lets the text itself contain the separator: "a::::b::::12" gives the
  // text "a::::b" and the id 12.
  const size_t at = posted.rfind(kSeparator);
  const std::string_view text = at == std::string_view::npos ? posted : posted.substr(0, at);
  // "::::12" has an id but no text, so it counts as no selection and its id is dropped.
  if (text.empty()) return {};
  return {std::string(text),
          at == std::string_view::npos ? -1 : IdOrMinusOne(posted.substr(at + kSeparator.size()))};
}

}  // namespace

// Only the first column carries the typed text; the others go along with an empty one, so they add
// cells to a row without narrowing the look-up.
std::vector<TTypeAheadColumn> TIWMultiColCombo::LookupColumns(const std::string& typed) const {
  std::vector<TTypeAheadColumn> columns;
  for (size_t i = 0; i < FCols.size(); ++i)
    columns.push_back({FCols[i]->FTableName, FCols[i]->FFieldName, i == 0 ? typed : std::string()});
  return columns;
}

TTypeAheadOptions TIWMultiColCombo::LookupOptions() const {
  TTypeAheadOptions options;
  options.condition = FExtraQuery;
  options.filterName = FExtraQueryField;
  options.useFillSQL = FUseFillSQL;
  options.useSelQuery = FUseSelectableQuery;
  options.useFixedList = FUseFixedList;
  options.baseTable = FBaseTable;
  options.allowBlanks = FAllowBlankValues;
  return options;
}

// Works from the cheapest test to the dearest: empty, unchanged, a text without a record, then a
// record the gateway must find. An empty optional means refused, while a selection with an empty
// text means a valid choice of nothing.
std::optional<TIWMultiColCombo::TSelection> TIWMultiColCombo::OfferedSelection(
    gateway::TGetDbData& gateway, std::string_view posted) const {
  TSelection selection = SplitSelection(posted);
  if (selection.text.empty()) return selection;
  // What the page was given comes back unchanged.
  if (selection.text == FSelValue && selection.id == FSelID) return selection;
  if (FCols.empty()) return std::nullopt;
  if (selection.id < 0) {
    // Any negative id means no record, so "Smith::::-7" is brought to the one value the rest of
    // the class uses, -1.
    selection.id = -1;
    if (FAllowOtherVals ||
        OffersValueWithoutRecord(gateway, LookupColumns(""), LookupOptions(), selection.text))
      return selection;
    return std::nullopt;
  }
  // A fixed list's entries are texts without a record.
  if (FUseFixedList) return std::nullopt;
  // The look-up runs with nothing typed, because the posted text is not evidence of anything: the
  // id alone picks the row, under the same condition and filter as the drop-down.
  const auto rows = OfferedRecords(gateway, LookupColumns(""), LookupOptions(), {selection.id});
  // Reading cell 1 is in range because OfferedRecords drops rows of fewer than two cells when the
  // wanted id is not negative. Cell 0 is the id, cell 1 the first column's text.
  if (rows.empty() || rows.front()[1].empty()) return std::nullopt;
  selection.text = rows.front()[1];
  return selection;
}

bool TIWMultiColCombo::Accepts(std::string_view posted) const {
  return checked_.Check(posted,
                        [&](gateway::TGetDbData& gateway) { return OfferedSelection(gateway, posted); });
}

void TIWMultiColCombo::SetValue(std::string_view posted) {
  FPrevSelID = FSelID;
  FPrevValue = FSelValue;
  // Prefers the selection found by the check, whose text comes from the look-up; without one the
  // posted value is simply split.
  TSelection selection = checked_.Take(posted).value_or(SplitSelection(posted));
  FSelValue = std::move(selection.text);
  // Keeps the rule that an empty text goes with the id -1.
  FSelID = FSelValue.empty() ? -1 : selection.id;
  if (!FCols.empty()) {
    FCols.front()->FValue = FSelValue;
    FCols.front()->FID = FSelID;
  }
}

// Writes the hidden input, then the start-up script in the order it depends on: declare the
// variable, create the object with its columns, hook the change event, set the fields and build
// its elements. FExtraQuery is deliberately absent from the output, since the condition stays on
// the server.
void TIWMultiColCombo::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  const std::string n = HtmlName();
  const std::string j = Cat("DynComb", n, "Obj");
  out.Open("div").Attr("id", Cat(n, "div"));
  out.Void("input").Attr("id", n).Attr("name", n).Attr("type", "hidden");
  // A selection of Smith with id 12 is written as "Smith::::12". Without a text the attribute is
  // left out, so the post carries an empty value.
  if (!FSelValue.empty()) out.Attr("value", Cat(FSelValue, kSeparator, std::to_string(FSelID)));
  out.Attr("style", "width:0px;visibility:hidden").End("div");

  page.AddScriptOnce(Cat("var ", j, " = null;"));
  const std::string name = web::JsLiteral(n);
  std::string make = Cat(j, " = new MultiColDynCombo(", name, ", new Array(");
  for (size_t i = 0; i < FCols.size(); ++i) {
    if (i) make += ", ";
    AppendColumn(make, *FCols[i]);
  }
  // The argument order is fixed by the browser constructor. Top plus height is the lower edge of
  // the box: with top 100 and height 21 it passes 121.
  make += Cat("), ", std::to_string(FMaxItems), ", ", std::to_string(Top() + Height()), ", ",
              std::to_string(Left()), ", ", std::to_string(Width() - 2), ", ", JsBool(FInTemplate),
              ", ", JsBool(FUseFixedList), ", ", JsBool(FUseFillSQL), ", true, ",
              JsBool(FAllowBlankValues), ");");
  page.AddToInitProc(make);
  const std::string submit = Cat("SubmitClickConfirm(", name, ", id, false, '');");
  const std::string change = Cat(j, ".changeEvent = function(id, name){");
  // With both page code and a server handler, the page code becomes jsChangeEvent and its result
  // decides whether the page is posted. With just one of them, changeEvent holds that one
  // directly.
  if (!FDoOnChange.empty() && HasOnChange()) {
    page.AddToInitProc(
        JoinCr({"", Cat(j, ".jsChangeEvent = function(id, name){"), FDoOnChange, "}"}));
    page.AddToInitProc(
        JoinCr({"", change, Cat("if(", j, ".jsChangeEvent(id, name)){"), submit, "}", "}"}));
  } else if (!FDoOnChange.empty()) {
    page.AddToInitProc(JoinCr({"", change, FDoOnChange, "}"}));
  } else if (HasOnChange()) {
    page.AddToInitProc(JoinCr({"", change, submit, "}"}));
  }
  const Component* parent = FDDParent ? FDDParent : Owner();
  const std::string s = web::JsLiteral(FSelValue);
  const std::string id = std::to_string(FSelID);
  // Current and previous values start out equal, so the browser object begins with no change
  // pending.
  page.AddToInitProc(Cat(
      j, ".val = ", s, ";\r", j, ".valID = ", id, ";\r", j, ".previousVal = ", s, ";\r", j,
      ".previousValID = ", id, ";\r", j, ".ddParentObj = rGetObj(",
      web::JsLiteral(parent ? parent->HtmlName() : ""), ");\r", j, ".extraQueryField = ",
      web::JsLiteral(FExtraQueryField), ";\r", j, ".allowOtherVals = ", JsBool(FAllowOtherVals),
      ";\r", j, ".enabled = ", JsBool(Enabled()), ";\r", j, ".useSelQuery = ",
      JsBool(FUseSelectableQuery), ";\r", j, ".recalcInputElemWidth = false;\r", j,
      ".createDomObj();"));
  if (!FBaseTable.empty())
    page.AddToInitProc(Cat("\r", j, ".baseTable = ", web::JsLiteral(FBaseTable), ";"));
  // The combo's script comes with it, so that no page that shows one can
  // leave it out.
  page.AddScriptFile(ClientScriptUrl(kMultiColComboScriptKey, kMultiColComboScriptFile));
}

void TIWMultiColCombo::OnCallBack(const web::PostedFields& params, web::CallBackReply& reply) {
  if (FCols.empty()) throw web::EWebPostBack("the combo has no columns to look up");
  const auto typed = params.find("typed");
  const std::string text = typed == params.end() ? std::string() : typed->second;
  // A negative FMaxItems would turn into a huge number as size_t, so it is brought to 0, which
  // sets no limit here.
  const auto rows =
      TypeAheadRows(LookupColumns(text), LookupOptions(), FMaxItems > 0 ? FMaxItems : 0);
  reply.Add(GetJsInstanceName() + ".showRows(" + TypeAheadRowsLiteral(rows) + ", " +
            web::JsLiteral(text) + ")");
}

}  // namespace kov::webctl
