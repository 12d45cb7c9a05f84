/*
 * Builds the "comp" node that tells the browser how to ask for one field. The builder looks the
 * table and field up, adds the driving fields and the key of a condition, lets the first matching
 * rule pick the control, and ends with the default value. Its steps append to one shared node, so
 * the order of calls is the order of the children. They also share the table and field in use,
 * which can move to a multi-value table on the way. The driving fields and the history default
 * come from free functions that need no builder, and the XML form wraps the same node.
 */
#include "webctl/field_control/field_control.h"

#include <exception>
#include <utility>

#include "core/text/web_encoding.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_common.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/selection_sql.h"
#include "webctl/descriptions/description_nodes.h"
#include "webctl/combos/placed_control.h"
#include "webctl/descriptions/dropdown_columns.h"
#include "webctl/session_helpers/web_utils.h"

namespace kov::webctl {
namespace {

using description_nodes::Collection;
using description_nodes::Flag;
using description_nodes::Text;
using description_nodes::Value;
using gateway::RNode;

RNode ControlType(const char* type) { return Text("type", type); }

RNode NameAttributes(const char* node, const std::string& table, const std::string& name) {
  RNode n = Collection(node);
  n.Attributes = {Text("table", table), Text("name", name)};
  return n;
}

// Doubles each single quote so that the text stays one SQL literal: O'Neil becomes 'O''Neil'.
std::string QuotedText(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The master table's field that describes its records.
std::string DescriptionFieldOf(gateway::TGetDbData& db, const std::string& master,
                               const std::string& own) {
  if (master == "USR") return "USR_FULLNAME";
  if (db.FieldExists(master, master + "_DESCR")) return master + "_DESCR";
  // Without a description column the field's own name comes back, which ChooseStored reads as
  // "nothing to look up".
  return own;
}

// Builds one field's "comp". The nested steps share the field asked about
// and the flags; each keeps its own failure to itself (logged), so the rest
// of the node is still built.
class TFieldControlBuilder {
 public:
  TFieldControlBuilder(gateway::TGetDbData& db, bool isEdit, bool isMultiSel)
      : db_(db), isEdit_(isEdit), isMultiSel_(isMultiSel) {}

  RNode Build(const std::string& table, const std::string& field, bool viewOnly,
              const std::string& condition) {
    RNode comp = Collection("comp");
    schema::TTableInfo* info = db_.GetTableInfo(table);
    if (info == nullptr) return comp;
    schema::TFieldInfo* asked = info->GetFieldOrFunctionField(field, false);
    // Leaves before "dep" and "default" are added. The ctLabel that ChooseStored picks for a field
    // that may not be edited comes later and carries both.
    if (asked == nullptr || viewOnly) {
      comp.Children.push_back(ControlType("ctLabel"));
      return comp;
    }
    // The shared pointer refers to this local node, so Append works only from here until Build
    // returns.
    comp_ = &comp;
    RNode dep = Collection("dep", {NameAttributes("detail-field", info->TableName(), asked->FieldName()),
                                   GetTableDrivingFieldsAsRNODE(db_, info, asked)});
    comp.Children.push_back(std::move(dep));
    if (!IsBlank(condition)) Append(KeptCondition(condition));
    table_ = info;
    field_ = asked;
    if (auto* calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(asked)) {
      if (!calc->DefaultsTable().empty() && !isMultiSel_) {
        // The control of the defaults table's look-up field replaces
        // everything built so far, with its own "dep" and default.
        TFieldControlBuilder inner(db_, isEdit_, false);
        // A separate builder leaves this one's node, table and field alone. If the look-up field
        // is itself calculated with a defaults table, the same step repeats one level down.
        return inner.Build(calc->DefaultsTable(), calc->LookUpField(), false,
                           calc->DefaultsTableCondition());
      }
      ChooseCalculated(*calc, condition);
    } else if (schema::TTableFieldInfo* stored = asked->AsTableField()) {
      ChooseStored(*info, *stored);
    }
    AppendDefault(*asked);
    return comp;
  }

 private:
  static bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
  }
  void Append(RNode node) { comp_->Children.push_back(std::move(node)); }
  void Append(const gateway::ARNode& nodes) { gateway::AppendRNodes(comp_->Children, nodes); }
  // The client gets the key of the condition, never its SQL.
  RNode KeptCondition(const std::string& condition) {
    return Text("extquery", db_.KeepCondition(condition));
  }

  void ChooseStored(schema::TTableInfo& table, schema::TTableFieldInfo& field) {
    const std::string& name = field.FieldName();
    const core::TSecurity security = field.GetFieldSecurity();
    // Stands first so that no later rule can offer an input for a field without the update right
    // or for the key column, such as JOB_ID in JOB. Outside edit mode neither test applies.
    if (isEdit_ && (!security.Contains(core::scUpdate) || name == table.TableName() + "_ID")) {
      Append(ControlType("ctLabel"));
      return;
    }
    if (field.FieldType() == core::ftDate || field.FieldType() == core::ftDateTime) {
      Append(ControlType("ctDate"));
      return;
    }
    if (field.IsDetailField()) {
      const std::string master = field.MasterTable();
      const std::string descr = DescriptionFieldOf(db_, master, name);
      // Equal names mean there is no separate description to list, so the field gets a plain edit
      // box even when a multiple choice was asked for.
      if (descr == name) {
        Append(ControlType("ctEdit"));
      } else if (!isMultiSel_) {
        Append(GetDescrDropDownAsRNodes(db_, master, descr));
        const server::TKovServerGlobals* globals = server::ServerGlobals();
        // False when there are no server globals, so free text needs the setting to be present and
        // switched on.
        Append(Flag("useothervals", globals && globals->FAllowFreeTextInLinkedFieldCtrl));
        SetTblExtQuery(table.TableName(), master);
      } else {
        Append(ControlType("ctMultiEdit"));
        Append(Text("table", master));
        Append(Text("field", descr));
        SetTblExtQuery(table.TableName(), master);
      }
      return;
    }
    if (gateway::TKvpCommon::FieldIsBoolean(name) || name == "BKG_LOCKED") {
      Append(ControlType("ctCheck"));
      return;
    }
    const schema::TMultivalueType kind = field.MultiValueType();
    if (kind == schema::mv_Linked || kind == schema::mv_History) {
      const std::string multi = field.GetMultiValueTable();
      if (isEdit_) {
        Append(ControlType(kind == schema::mv_History ? "ctHistEdit" : "ctMultiEdit"));
        Append(Text("table", multi));
        SetTblExtQuery(table.TableName(), multi);
        return;
      }
      // Shown as a drop-down of the multi-value table's descriptions.
      schema::TTableInfo* multiTable = db_.GetTableInfo(multi);
      schema::TFieldInfo* descr =
          multiTable ? multiTable->GetFieldOrFunctionField(multi + "_DESCR", false) : nullptr;
      if (descr != nullptr) {
        // CreateMultiCol reads the table and field from these members, so they must be switched
        // before the call. AppendDefault runs later and then takes the default of the description
        // field, not of the field asked about.
        table_ = multiTable;
        field_ = descr;
        CreateMultiCol(false);
      }
      // Uses the parameter, which still names the table asked about, since table_ may by now be
      // the multi-value table.
      SetTblExtQuery(table.TableName(), multi);
      return;
    }
    const core::TStringList& defaults = field.DefaultValues();
    if (defaults.Count() == 1) {
      const std::string only = defaults[0];
      // A single default value makes a fixed list only in edit mode, when it is not "__auto" and
      // differs from the field's default. With the one value A, a default of B gives a fixed list,
      // while a default of A gives an open combo.
      CreateMultiCol(only != "__auto" && isEdit_ && field.GetDefaultValue() != only);
    } else if (defaults.Count() == 0) {
      // With no default values, edit mode shows an edit box unless the default type is
      // ccd_autoGen; outside edit mode the field is a combo.
      if (field.CCDefaultType() == schema::ccd_autoGen || !isEdit_)
        CreateMultiCol(false);
      else
        Append(ControlType("ctEdit"));
    } else {
      // Two or more default values make a fixed list in either mode.
      CreateMultiCol(true);
    }
  }

  void ChooseCalculated(schema::TTableFunctionFieldInfo& field, const std::string& condition) {
    // A field with a defaults table comes here only for a multiple choice.
    if (!field.DefaultsTable().empty()) {
      CreateMultiEdit();
    } else if (field.DefaultValues().Count() == 0) {
      const bool date = field.FieldType() == core::ftDate || field.FieldType() == core::ftDateTime;
      Append(ControlType(date ? "ctDate" : "ctEdit"));
    } else if (isMultiSel_) {
      CreateMultiEdit();
    } else {
      CreateMultiCol(true);
      // The caller's condition wins: Build has already added its key, and the field's own
      // condition is used only when that one is blank, so the node gets one "extquery" from these
      // two sources.
      if (IsBlank(condition) && !IsBlank(field.DefaultsTableCondition()))
        Append(KeptCondition(field.DefaultsTableCondition()));
    }
  }

  void CreateMultiEdit() {
    try {
      Append(ControlType("ctMultiEdit"));
      Append(Text("table", table_->TableName()));
      Append(Text("field", field_->FieldName()));
    } catch (const std::exception& e) {
      // Nodes appended before the failure stay in "comp", and Build goes on to the default value.
      server::LogErrorLine(std::string(" procedure CreateMultiEdit(var ANode: RN: ") + e.what());
    }
  }

  void CreateMultiCol(bool fixedList) {
    // The switch for a multiple choice sits here, so callers need not test for it; fixedList then
    // has no effect.
    if (isMultiSel_) {
      CreateMultiEdit();
      return;
    }
    try {
      const std::string& name = field_->FieldName();
      // The text may stand anywhere in the name, not just at its end. Such fields get the look-up
      // columns of the description drop-down and "usefillsql" true; others get the single column
      // built here and "usefillsql" false. A fixed list carries no "usefillsql" at all.
      if (name.find("_DESCR") == std::string::npos) {
        const server::TKovServerGlobals* globals = server::ServerGlobals();
        // The replacement changes only the column's "field"; its caption still comes from the
        // original field.
        const std::string shown = globals ? globals->GetDropDownFieldReplacement(name) : name;
        Append(ControlType("ctMultiCol"));
        RNode col = Collection("col", {Text("table", table_->TableName()), Text("field", shown),
                                       Text("descr", GetFieldDescription(*field_)),
                                       Value("width", 350, "Integer")});
        Append(Collection("cols", {std::move(col)}));
        if (!fixedList) Append(Flag("usefillsql", false));
      } else {
        Append(GetDescrDropDownAsRNodes(db_, table_->TableName(), name));
        if (!fixedList) Append(Flag("usefillsql", true));
      }
      if (fixedList) Append(Flag("fixedlist", true));
      const auto* stored = field_->AsTableField();
      // Only a stored field whose default type is fdt_Only is held to the listed values; a
      // calculated field always gets the flag.
      if (stored == nullptr || stored->DefaultType() != schema::fdt_Only)
        Append(Flag("useothervals", true));
    } catch (const std::exception& e) {
      server::LogErrorLine(std::string("procedure CreateMultiCol(var ANode: ") + e.what());
    }
  }

  // The condition that keeps a table-history look-up to the rows of the
  // table asked about.
  void SetTblExtQuery(const std::string& masterTbl, const std::string& tbl) {
    try {
      const server::TKovServerGlobals* globals = server::ServerGlobals();
      // Tables not listed as history tables get no condition. For a listed table XYZ with a column
      // XYZ_TBL, asked about from JOB, the condition kept is XYZ_TBL = 'JOB'.
      if (globals == nullptr || globals->FTblHistFields.IndexOf(tbl) < 0) return;
      schema::TTableInfo* info = db_.GetTableInfo(tbl);
      if (info == nullptr) return;
      schema::TFieldInfo* field = info->GetFieldOrFunctionField(tbl + "_TBL", false);
      if (field == nullptr) return;
      Append(KeptCondition(field->FieldName() + " = " + QuotedText(masterTbl)));
    } catch (const std::exception& e) {
      server::LogErrorLine(std::string("procedure SetTblExtQuery(var ANode: RN: ") + e.what());
    }
  }

  void AppendDefault(schema::TFieldInfo& asked) {
    const security::TUserSecurity* rights = db_.UserSec();
    // Missing user rights count as a refusal. The right covers plain defaults as well as history
    // ones, and a refusal still adds an empty "default" node.
    if (rights == nullptr || !rights->AllowHistoryFieldDefaults()) {
      Append(Collection("default"));
      return;
    }
    if (asked.IsHistoryField() && isEdit_) {
      Append(Collection("default", {GetHistEditDefaultRNode(db_, asked.GetDefaultValue(),
                                                            asked.GetMultiValueTable())}));
      return;
    }
    // Reads the field in use, while the history branch above reads the field asked about together
    // with its multi-value table.
    Append(Text("default", field_->GetDefaultValue()));
  }

  gateway::TGetDbData& db_;
  const bool isEdit_;
  const bool isMultiSel_;
  RNode* comp_ = nullptr;
  // The table and field in use: the multi-value table's description field
  // once a multi-value field is shown as a drop-down.
  schema::TTableInfo* table_ = nullptr;
  schema::TFieldInfo* field_ = nullptr;
};

}  // namespace

RNode GetControlAsRNODE(gateway::TGetDbData& ADbData, const std::string& ATable,
                        const std::string& AField, bool AIsEdit, bool AViewOnly, bool AIsMultiSel,
                        const std::string& ADefaultsTableCondition) {
  try {
    return TFieldControlBuilder(ADbData, AIsEdit, AIsMultiSel)
        .Build(ATable, AField, AViewOnly, ADefaultsTableCondition);
  } catch (const std::exception& e) {
    server::LogErrorLine(
        std::string("function GetControlAsRNODE(ASession: TIWUserSession; ATab: ") + e.what());
    return Collection("comp");
  }
}

std::string GetControlAsXml(gateway::TGetDbData& ADbData, const std::string& ATable,
                            const std::string& AField, bool AIsEdit, bool AViewOnly,
                            bool AIsMultiSel, const std::string& ADefaultsTableCondition) {
  return description_nodes::AsXml(GetControlAsRNODE(ADbData, ATable, AField, AIsEdit, AViewOnly,
                                                    AIsMultiSel, ADefaultsTableCondition));
}

RNode GetTableDrivingFieldsAsRNODE(gateway::TGetDbData& ADbData, schema::TTableInfo* ATableInfo,
                                   schema::TFieldInfo* AFieldInfo) {
  RNode driving = Collection("driving-fields");
  if (ATableInfo == nullptr || AFieldInfo == nullptr) return driving;
  schema::TTableInfo* driven = ATableInfo;
  schema::TTableFieldInfo* stored = AFieldInfo->AsTableField();
  if (stored != nullptr && AFieldInfo->IsDetailField())
    driven = ADbData.GetTableInfo(AFieldInfo->MasterTable());
  else if (stored != nullptr && (AFieldInfo->MultiValueType() == schema::mv_Linked ||
                                 AFieldInfo->MultiValueType() == schema::mv_History))
    driven = ADbData.GetTableInfo(AFieldInfo->GetMultiValueTable());
  // An unknown master or multi-value table ends the search here, so the stored field's own driving
  // fields are left out too.
  if (driven == nullptr) return driving;
  const std::string& table = ATableInfo->TableName();
  core::TStringList names;
  // The search runs over the driven table, but the nodes below carry the name of the table asked
  // about, because the client watches the fields there.
  sql::getDrivingFields(*driven, table, AFieldInfo->FieldName(), names);
  for (int32_t i = 0; i < names.Count(); ++i)
    driving.Children.push_back(NameAttributes("driving-field", table, names[i]));
  if (stored != nullptr) {
    // Added after the names found above without comparing the two lists, so a field in both
    // appears twice.
    const core::TStringList& own = stored->GetDrivingFields();
    for (int32_t i = 0; i < own.Count(); ++i)
      driving.Children.push_back(NameAttributes("driving-field", table, own[i]));
  }
  return driving;
}

RNode GetHistEditDefaultRNode(gateway::TGetDbData& ADbData, const std::string& AVal,
                              const std::string& ATbl) {
  RNode history = Collection("history");
  if (AVal.empty()) return history;
  try {
    // From "ID=7;DATE=1/2/2020" this takes "7" and the next lines take "1/2/2020". A match shorter
    // than three characters makes substr throw, and the catch below then returns the empty
    // history.
    const std::string idText = core::FindStringByRegex(AVal, "ID=[^;]*").substr(3);
    std::string dateText = core::FindStringByRegex(AVal, "DATE=[^;]*");
    // The length is tested first because a missing date is allowed: the entry is still built, with
    // an empty date.
    dateText = dateText.size() >= 5 ? dateText.substr(5) : std::string();
    const int32_t id = IdOrMinusOne(idText);
    if (id < 0) return history;
    const std::string name =
        ATbl.empty() ? std::string() : ADbData.GetRecordText(ATbl, id, ATbl + "_DESCR");
    // Added only once the id and name are both known, so a failed look-up of the name leaves no
    // half-filled entry.
    history.Children.push_back(Collection(
        "hist", {Value("id", id, "Integer"), Text("name", name), Text("date", dateText)}));
  } catch (const std::exception&) {
    // An id that is no number leaves the history empty.
  }
  return history;
}

}  // namespace kov::webctl
