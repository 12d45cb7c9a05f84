/*
 * Chooses and builds the input control that suits a schema field, and puts values into such
 * controls. GetControl takes the request's gateway and lets TControlBuilder pick among a date
 * picker, a plain edit and several combos by the field's type, defaults and links; separate
 * functions supply the combos for particular tables. SetControlVal fills a control with a given
 * value and SetControlMyVal with one read for the session's own resource, both going by the
 * control's actual class. Functions that create a TGatewayOfRequest throw web::EWebPage when no
 * gateway can be had.
 */
#include "webctl/factories/control_factories.h"

#include "core/field_type.h"
#include "core/text/string_list.h"
#include "core/xml/xml_dates.h"
#include "gateway/get_db_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "web/controls/choice_controls.h"
#include "web/controls/text_controls.h"
#include "web/web_errors.h"
#include "webctl/combos/hist_combo.h"
#include "webctl/combos/multi_col_combo.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/session_helpers/web_utils.h"

namespace kov::webctl {
namespace {

// The request session's gateway, made current while this lives.
struct TGatewayOfRequest {
  server::TUserGatewayUse use;
  gateway::TGetDbData* db = nullptr;
  server::TIWUserSession* session = nullptr;
  // No session, no gateway and a gateway of another class all end in the same exception, so code
  // past the constructor uses db without a null check. db points to the gateway held by use and
  // must not outlive it.
  TGatewayOfRequest() {
    session = server::UserSession();
    if (session) use = session->GetDbData();
    db = use ? dynamic_cast<gateway::TGetDbData*>(use.gateway) : nullptr;
    if (db == nullptr) throw web::EWebPage("The request's session is not logged on");
  }
};

bool IsDateType(core::TFieldType type) {
  return type == core::ftDate || type == core::ftDateTime;
}

std::unique_ptr<TIWMultiColCombo> ComboOf(const std::string& table, const std::string& field,
                                          const std::string& caption, int32_t width) {
  auto combo = std::make_unique<TIWMultiColCombo>();
  combo->AddColumn(std::make_unique<TIWMultiColumn>(table, field, caption, width));
  return combo;
}

std::unique_ptr<web::Edit> EditOf(std::string text) {
  auto edit = std::make_unique<web::Edit>();
  edit->SetText(std::move(text));
  return edit;
}

// What GetControl builds for one field, with the request's arguments.
class TControlBuilder {
 public:
  TControlBuilder(gateway::TGetDbData& db, bool multiSel, bool allowOtherVals, bool allowBlanks,
                  const web::Component* dropDownParent)
      : db_(db),
        multiSel_(multiSel),
        allowOtherVals_(allowOtherVals),
        allowBlanks_(allowBlanks),
        dropDownParent_(dropDownParent) {}

  // The cases are tried in order, so a date field gets a picker even when it is a function. isCalc
  // is set from the field's class here, and Stored may turn it on for a field with a multi-value
  // table. An unknown field gives an empty edit and leaves isCalc as the caller set it.
  std::unique_ptr<web::Control> Build(const std::string& table, const std::string& name,
                                      bool& isCalc, const std::string& defaultsCondition) {
    schema::TFieldInfo* field = db_.GetFieldOrFunctionFieldInfo(table, name, false);
    if (field == nullptr) return EditOf("");
    auto* calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(field);
    isCalc = calc != nullptr;
    std::unique_ptr<web::Control> made;
    if (IsDateType(field->FieldType())) {
      auto picker = std::make_unique<TIWKovDatePicker>();
      picker->SetZIndex(1000);
      made = std::move(picker);
    } else if (calc != nullptr && !calc->DefaultsTable().empty()) {
      if (multiSel_) return MultiVal(table, name, "");
      // The defaults table's look-up field, with that field's own condition.
      TControlBuilder inner(db_, false, allowOtherVals_, false, dropDownParent_);
      // The inner call sets isCalc anew, by the look-up field: a function that looks up a stored
      // field can come back with isCalc false.
      return inner.Build(calc->DefaultsTable(), calc->LookUpField(), isCalc,
                         calc->DefaultsTableCondition());
    } else if (calc != nullptr) {
      if (field->DefaultValues().Count() == 0) {
        made = EditOf("");
      } else {
        made = MultiColForDefault(table, name, *field, true);
        if (auto* combo = dynamic_cast<TIWMultiColCombo*>(made.get()))
          if (!calc->DefaultsTableCondition().empty())
            combo->FExtraQuery = calc->DefaultsTableCondition();
      }
    } else if (field->IsDetailField()) {
      made = Linked(table, name, *field);
    } else {
      made = Stored(table, name, *field, isCalc);
    }
    // A condition that is more than white space replaces the FExtraQuery a case has set, the
    // filter from Linked included; the two are not joined.
    if (auto* combo = dynamic_cast<TIWMultiColCombo*>(made.get()))
      if (defaultsCondition.find_first_not_of(" \t\r\n") != std::string::npos)
        combo->FExtraQuery = defaultsCondition;
    return made;
  }

 private:
  std::unique_ptr<web::Control> MultiVal(const std::string& table, const std::string& name,
                                         const std::string& condition) {
    auto combo = std::make_unique<TIWMultiValCombo>();
    combo->FTable = table;
    combo->FField = name;
    combo->SetZIndex(2);
    combo->FAllowBlankValues = allowBlanks_;
    combo->FDropDownParent = dropDownParent_;
    combo->FExtraCondition = condition;
    return combo;
  }

  std::unique_ptr<web::Control> MultiCol(const std::string& table, const std::string& name,
                                         schema::TFieldInfo& field) {
    if (multiSel_) return MultiVal(table, name, "");
    std::unique_ptr<TIWMultiColCombo> combo;
    // In RES and JOB, a field name containing _DESCR gets the table's own combo, whose columns
    // come from the schema or a fixed set; other fields get a single column of their own.
    if (name.find("_DESCR") != std::string::npos && table == "RES") combo = GetResCombo();
    else if (name.find("_DESCR") != std::string::npos && table == "JOB") combo = GetJobCombo();
    else combo = ComboOf(table, name, GetFieldDescription(field), 200);
    auto* stored = field.AsTableField();
    // A setting already made by the combo's factory is kept. A stored field whose default type is
    // not fdt_Only turns FAllowOtherVals on whatever the request asked for.
    combo->FAllowOtherVals = combo->FAllowOtherVals || allowOtherVals_ ||
                             (stored != nullptr && stored->DefaultType() != schema::fdt_Only);
    return combo;
  }

  std::unique_ptr<web::Control> MultiColForDefault(const std::string& table, const std::string& name,
                                                   schema::TFieldInfo& field, bool calc) {
    if (multiSel_) return MultiVal(table, name, "");
    auto combo = ComboOf(table, name, GetFieldDescription(field), 230);
    auto* stored = field.AsTableField();
    combo->FAllowOtherVals = allowOtherVals_ || calc ||
                             (stored != nullptr && stored->DefaultType() != schema::fdt_Only);
    combo->AddItems(field.DefaultValues());
    combo->FUseFixedList = true;
    return combo;
  }

  std::unique_ptr<web::Control> Stored(const std::string& table, const std::string& name,
                                       schema::TFieldInfo& field, bool& isCalc) {
    const core::TStringList& defaults = field.DefaultValues();
    // The number of defaults decides. A single "__auto" gives a combo over the field, and another
    // single value gives an edit filled with it; two or more become a fixed list; none leads on to
    // the multi-value table, if the field has one.
    if (defaults.Count() == 1)
      return defaults[0] == "__auto" ? MultiCol(table, name, field) : EditOf(defaults[0]);
    if (defaults.Count() >= 2) return MultiColForDefault(table, name, field, false);
    const std::string list = field.GetMultiValueTable();
    if (list.empty()) return MultiCol(table, name, field);
    // isCalc turns true though the field is a stored one: the control now works on list and its
    // _DESCR field, not on table and name.
    isCalc = true;
    const std::string condition = GetTblExtQuery(table, list);
    if (multiSel_) {
      auto combo = MultiVal(list, list + "_DESCR", condition);
      static_cast<TIWMultiValCombo&>(*combo).FAllowBlankValues = false;
      return combo;
    }
    std::string caption;
    if (!db_.GetFieldDescrFromName(list, list + "_DESCR", caption)) caption.clear();
    auto combo = ComboOf(list, list + "_DESCR", caption, 230);
    combo->FUseFillSQL = false;
    combo->FExtraQuery = condition;
    return combo;
  }

  // The filter from GetTblExtQuery reaches the multi-value combo and the general one at the end;
  // the CLT and RES combos are returned without it.
  std::unique_ptr<web::Control> Linked(const std::string& table, const std::string& name,
                                       schema::TFieldInfo& field) {
    const std::string master = field.MasterTable();
    const std::string condition = GetTblExtQuery(table, master);
    if (multiSel_) return MultiVal(table, name, condition);
    if (master == "CLT") return GetCltCombo();
    if (master == "RES") return GetResCombo();
    // A master "DEP" would be shown by DEP_DESCR; USR is the exception, shown by USR_FULLNAME.
    auto combo = ComboOf(master, master == "USR" ? "USR_FULLNAME" : master + "_DESCR",
                         GetFieldDescription(field), 230);
    combo->FUseFillSQL = false;
    combo->FAllowOtherVals = allowOtherVals_;
    combo->FExtraQuery = condition;
    return combo;
  }

  gateway::TGetDbData& db_;
  bool multiSel_;
  bool allowOtherVals_;
  bool allowBlanks_;
  const web::Component* dropDownParent_;
};

// Finds the item by its shown text but selects it by its value. With duplicates the first match
// wins, a text not found selects the first item, and an empty list is left alone.
void SelectText(web::Combo& combo, const std::string& text) {
  if (combo.Items().empty()) return;
  for (const web::Combo::Item& item : combo.Items())
    if (item.text == text) return combo.SetSelected(item.value);
  combo.SetSelected(combo.Items().front().value);
}

}  // namespace

void SetResComboFields(TIWMultiColCombo& ACombo) {
  TGatewayOfRequest g;
  ACombo.AddColumn(std::make_unique<TIWMultiColumn>("RES", "RES_DESCR", "Name", 250));
  if (g.db->GetFieldInfo("RES", "RES_OFFICE") != nullptr)
    ACombo.AddColumn(std::make_unique<TIWMultiColumn>("RES", "RES_OFFICE", "Office", 150));
}

void SetJobComboFields(TIWMultiColCombo& ACombo) {
  TGatewayOfRequest g;
  ACombo.AddColumn(std::make_unique<TIWMultiColumn>("JOB", "JOB_DESCR", "Name", 250));
  if (g.db->GetFieldInfo("JOB", "JOB_CODE") != nullptr)
    ACombo.AddColumn(std::make_unique<TIWMultiColumn>("JOB", "JOB_CODE", "Job Code", 90));
  // The client's name comes from another table, so the check here is for the table and not for a
  // field.
  if (g.db->GetTableInfo("CLT") != nullptr)
    ACombo.AddColumn(std::make_unique<TIWMultiColumn>("CLT", "CLT_DESCR", "Client", 100));
}

void SetDropDownFields(TIWMultiColCombo& ACombo, const schema::TTableInfo& ATableInfo) {
  for (const auto& field : ATableInfo.DropDownFieldList()) {
    std::string path = field->FieldPath;
    // Cuts the path after its first dot: "RES.RES_OFFICE" gives "RES_OFFICE", and "A.B.C" gives
    // "B.C".
    if (const size_t dot = path.find('.'); dot != std::string::npos) path = path.substr(dot + 1);
    ACombo.AddColumn(std::make_unique<TIWMultiColumn>(ATableInfo.TableName(), path,
                                                      field->DisplayName, field->DefaultWidth));
  }
}

namespace {

// The drop-down fields the schema lists for the table win; the fixed columns are the fallback when
// it lists none. A table not in the schema throws, so callers never get null.
std::unique_ptr<TIWMultiColCombo> ComboOver(const char* table,
                                            void (*fixed)(TIWMultiColCombo&)) {
  TGatewayOfRequest g;
  auto combo = std::make_unique<TIWMultiColCombo>();
  schema::TTableInfo* info = g.db->GetTableInfo(table);
  if (info == nullptr) throw web::EWebPage(std::string("The table \"") + table + "\" is not in the schema");
  if (!info->DropDownFieldList().empty()) SetDropDownFields(*combo, *info);
  else fixed(*combo);
  return combo;
}

}  // namespace

std::unique_ptr<TIWMultiColCombo> GetResCombo() { return ComboOver("RES", SetResComboFields); }
std::unique_ptr<TIWMultiColCombo> GetJobCombo() { return ComboOver("JOB", SetJobComboFields); }

std::unique_ptr<TIWMultiColCombo> GetCltCombo() {
  return ComboOver("CLT", [](TIWMultiColCombo& combo) {
    combo.AddColumn(std::make_unique<TIWMultiColumn>("CLT", "CLT_DESCR", "Client Name", 140));
    combo.AddColumn(std::make_unique<TIWMultiColumn>("CLT", "CLT_CODE", "Code", 90));
  });
}

std::unique_ptr<TIWMultiColCombo> GetSklCombo() {
  auto combo = ComboOf("ATR", "ATR_DESCR", "Attribute", 300);
  // Only the top-level attributes are offered.
  combo->FExtraQuery = "ATR_TOPLEVEL = 1";
  return combo;
}

// Builds a condition that limits ATbl to the rows whose _TBL field names AMasterTbl, such as
// XYZ_TBL = 'JOB' for a list XYZ. It is empty, so sets no limit, when ATbl is not in
// FTblHistFields or when the table or its _TBL field is not in the schema. The first check comes
// before the gateway is taken, so that result needs no logged-on session.
std::string GetTblExtQuery(const std::string& AMasterTbl, const std::string& ATbl) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr || globals->FTblHistFields.IndexOf(ATbl) < 0) return {};
  TGatewayOfRequest g;
  if (g.db->GetTableInfo(ATbl) == nullptr) return {};
  schema::TFieldInfo* field = g.db->GetFieldOrFunctionFieldInfo(ATbl, ATbl + "_TBL", false);
  if (field == nullptr) return {};
  std::string quoted;
  // Doubles each single quote so that it stays inside the SQL literal: O'X becomes O''X.
  for (char c : AMasterTbl) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return field->FieldName() + " = '" + quoted + "'";
}

// g must outlive Build, since the builder keeps a reference to its gateway. Set AIsCalc before the
// call, as an unknown field leaves it unchanged.
std::unique_ptr<web::Control> GetControl(const std::string& ATable, const std::string& AField,
                                         bool& AIsCalc, bool AIsMultiSel,
                                         const std::string& ADefaultsTableCondition,
                                         bool AAllowOtherVals, bool AAllowBlankValues,
                                         const web::Component* ADropDownParent) {
  TGatewayOfRequest g;
  TControlBuilder builder(*g.db, AIsMultiSel, AAllowOtherVals, AAllowBlankValues, ADropDownParent);
  return builder.Build(ATable, AField, AIsCalc, ADefaultsTableCondition);
}

void SetControlMyVal(web::Control* AControl, const std::string& ATable, const std::string& AField,
                     const std::string& ALookup) {
  if (AControl == nullptr) return;
  TGatewayOfRequest g;
  // The order of declarations matters: giveBack and query are destroyed before g, while the
  // gateway is still held. No query, or a result without rows, leaves the control as it is.
  std::unique_ptr<sql::Tq3Query> query = g.db->GetMyFieldAsQuery(g.session->FResID, ALookup, false);
  sql::TQueryReturn giveBack(query);
  if (!query) return;
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  if (ds.Eof() || ds.FieldCount() == 0) return;
  schema::TField& column = ds.Fields(0);
  const std::string text = column.IsNull() ? std::string() : column.AsString();
  schema::TFieldInfo* field = g.db->GetFieldOrFunctionFieldInfo(ATable, AField, false);
  const bool link = field != nullptr && field->IsDetailField();
  // For a link field the text is the ID of a row in the master table, and shown becomes that row's
  // name; other fields get the ID -1 and show the text itself.
  const int32_t id = link ? IdOrMinusOne(text) : -1;
  const std::string shown = link ? g.db->GetNameFromID(field->MasterTable(), id) : text;
  if (auto* picker = dynamic_cast<TIWKovDatePicker*>(AControl)) {
    // A null date sets 0, and a column that is not a date leaves the picker alone.
    if (IsDateType(column.DataType())) picker->SetDateValue(column.IsNull() ? 0 : column.AsDateTime());
  } else if (auto* list = dynamic_cast<web::Combo*>(AControl)) {
    SelectText(*list, text);
  } else if (auto* combo = dynamic_cast<TIWMultiColCombo*>(AControl)) {
    if (field == nullptr) return;
    combo->SetSelID(id);
    combo->SetSelValue(shown);
  } else if (auto* multi = dynamic_cast<TIWHistCombo*>(AControl)) {
    if (field == nullptr) return;
    // The old history is replaced by this one entry, dated today.
    multi->ClearHistEntries();
    multi->AddHistEntry(id, shown, core::TodayDate());
  } else if (auto* edit = dynamic_cast<web::Edit*>(AControl)) {
    edit->SetText(text);
  }
}

// AID matters only to a TIWMultiColCombo. A TIWHistCombo takes the text as its whole history XML,
// a web::Combo picks the item showing that text, and a null control or one of a class not tested
// here is passed over without an error.
void SetControlVal(web::Control* AControl, int32_t AID, const core::Variant& AVal) {
  if (AControl == nullptr) return;
  const std::string text = core::VarToStr(AVal);
  if (auto* list = dynamic_cast<web::Combo*>(AControl)) {
    SelectText(*list, text);
  } else if (auto* picker = dynamic_cast<TIWKovDatePicker*>(AControl)) {
    // A text is a date as the portal exchanges it (day/month/year, empty for
    // none); a number or date is the date itself.
    if (AVal.IsNull() || (AVal.IsString() && text.empty()))
      picker->SetDateValue(0);
    else
      picker->SetDateValue(AVal.IsString() ? core::GetDateFromXmlString(text) : AVal.AsDouble());
  } else if (auto* combo = dynamic_cast<TIWMultiColCombo*>(AControl)) {
    combo->SetSelID(AID);
    combo->SetSelValue(text);
  } else if (auto* multi = dynamic_cast<TIWHistCombo*>(AControl)) {
    multi->FHistXml = text;
  } else if (auto* edit = dynamic_cast<web::Edit*>(AControl)) {
    edit->SetText(text);
  }
}

}  // namespace kov::webctl
