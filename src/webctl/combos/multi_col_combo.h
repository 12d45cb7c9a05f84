#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/string_list.h"
#include "webctl/combos/checked_post.h"
#include "webctl/combos/placed_control.h"
#include "webctl/combos/type_ahead_rows.h"

namespace kov::gateway {
class TGetDbData;
}

namespace kov::webctl {

// One column of a look-up combo's drop-down: the table and field its
// values come from, its caption and width, and the selected value of it.
struct TIWMultiColumn {
  TIWMultiColumn(std::string tableName, std::string fieldName, std::string description,
                 int32_t width)
      : FTableName(std::move(tableName)),
        FFieldName(std::move(fieldName)),
        FDescription(std::move(description)),
        FWidth(width) {}
  std::string FTableName;
  std::string FFieldName;
  std::string FDescription;
  int32_t FWidth = 300;
  std::string FValue;
  int32_t FID = -1;
};

// The type-ahead look-up box of a record: the browser object
// (MultiColDynCombo) shows the rows of its columns that start with what the
// user types, which it asks of this control by a call-back (the session's
// gateway answers them), and writes the chosen row's text, "::::" and record
// id into the hidden input the page posts. Not thread-safe (the page's
// session lock).
class TIWMultiColCombo : public TPlacedControl {
 public:
  TIWMultiColCombo() : TPlacedControl("MultiColCombo") {}

  void AddColumn(std::unique_ptr<TIWMultiColumn> column) { FCols.push_back(std::move(column)); }
  void AddColumn(const std::string& table, const std::string& field,
                 const std::string& description) {
    AddColumn(std::make_unique<TIWMultiColumn>(table, field, description, 300));
  }
  void SetSelValue(const std::string& text);
  void SetSelID(int32_t id);
  void AddItems(const core::TStringList& items);
  // The browser object's variable: "DynComb" + the HTML name + "Obj".
  std::string GetJsInstanceName() const { return "DynComb" + HtmlName() + "Obj"; }

  // A selection as the look-up has it: the first column's text and the
  // record's id (-1: a value without a record).
  struct TSelection {
    std::string text;
    int32_t id = -1;
  };
  // A posted selection is taken only as the look-up would offer it: an
  // empty text (no selection), the selection the page was given, a record
  // the look-up offers this user under the combo's own condition and filter
  // (its text then the server's, whatever was posted), a fixed list's entry,
  // or another text when FAllowOtherVals is set. Anything else is refused,
  // so the post-back changes nothing. Asks the request's session gateway.
  bool Accepts(std::string_view posted) const override;
  // The selection the posted value makes through this gateway; none when
  // the look-up would not offer it (see Accepts).
  std::optional<TSelection> OfferedSelection(gateway::TGetDbData& gateway,
                                             std::string_view posted) const;
  // "text::::id", split at the last "::::"; an empty text (or value) is no
  // selection (-1); an id that is no number is -1. A value without the
  // separator is taken as a text without an id. A value Accepts checked
  // takes the text and id the look-up gave for it.
  void SetValue(std::string_view posted) override;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;
  // The browser asks for rows: "typed" is the text typed into the first
  // column. Answers "<J>.showRows([[id, 'col', ...], ...], 'typed')".
  void OnCallBack(const web::PostedFields& params, web::CallBackReply& reply) override;

  int32_t FSelID = 0;
  std::string FSelValue;
  int32_t FPrevSelID = 0;
  std::string FPrevValue;
  int32_t FMaxItems = 50;
  std::vector<std::unique_ptr<TIWMultiColumn>> FCols;
  // An extra SQL condition the look-up's rows must meet. It stays on the
  // server: the browser never sees it and cannot send another.
  std::string FExtraQuery;
  // Program-written browser code run when the selection changes.
  std::string FDoOnChange;
  bool FInTemplate = false;
  bool FAllowOtherVals = false;
  bool FUseFixedList = false;
  bool FUseFillSQL = true;
  core::TStringList FItems;
  // The region the drop-down is placed in (its HTML name); empty: the
  // combo's own parent.
  const web::Component* FDDParent = nullptr;
  // The name of a filter of the settings ([Filter]) that narrows the
  // look-up's rows, as the condition does (with FUseFillSQL).
  std::string FExtraQueryField;
  bool FUseSelectableQuery = true;
  std::string FBaseTable;
  bool FAllowBlankValues = false;

 private:
  std::vector<TTypeAheadColumn> LookupColumns(const std::string& typed) const;
  TTypeAheadOptions LookupOptions() const;

  // The selection Accepts found for the last posted value.
  mutable TCheckedPost<TSelection> checked_;
};

}  // namespace kov::webctl
