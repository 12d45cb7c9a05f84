/*
 * Writes one user's field, row and table security from the database into the schema objects in
 * memory, and expands the % formulas that row rules use as values. ModifyStructure admits a single
 * user per object and hands over to AddSecurityToStructure, which runs a series of passes over one
 * reused SQL object. Field and row rules widen levels with OR, calculated fields are then narrowed
 * to their parents with AND, and table logic texts are replaced or ANDed pass by pass.
 * Process-wide settings, held under a mutex or as atomics, shape the SQL and the table lookup.
 */
#include "database/security/record_security.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "database/security/functional_access.h"
#include "database/security/logic_set.h"
#include "database/security/record_security_columns.h"
#include "database/security/record_security_host.h"
#include "database/schema_load/schema_lookup.h"
#include "schema/debug_output.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/database.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

std::mutex gPrependLock;
std::string gTablePrepend;
// Shared by the whole process: once one session clears it, the others leave ROL_TYPE out of their
// queries too until it is reset.
std::atomic<bool> gRoleTypeFieldExists{true};
std::atomic<bool> gTableCodeInFieldName{false};

// The link table (URL or URG) of the user's roles, and the clause that
// lends the default user's roles as well; it closes the parenthesis the
// user clause opens.
std::string UserClause(const std::string& LinkTable, const std::string& RoleType, int32_t UserID) {
  const std::string prepend = TablePrepend();
  const std::string usr = prepend.empty() ? std::string("USR") : prepend + ".USR";
  const std::string column = LinkTable + "_USR_ID";
  // For URL, FLA and user 12 with no prepend this gives ROL_TYPE = 'FLA' and (URL_USR_ID = 12 or
  // URL_USR_ID = (select ...)). AND binds tighter than OR, so without the parentheses the default
  // user's roles of other types would come in too.
  std::string text = RoleTypeFieldExists() ? "ROL_TYPE = '" + RoleType + "' and (" : "(";
  return text + column + " = " + std::to_string(UserID) + " or " + column +
         " = (select USR_ID from " + usr + " where USR_LOGON = " + core::QuotedStr(DefaultLogon) +
         "))";
}

// The tables and joins of the rules of one kind (FAC or TAC) from the roles
// held directly or through role groups.
void AddRoleTables(sql::Tq3SQL& SqlObject, const std::string& RuleTable, bool ThroughGroups) {
  SqlObject.AddSQLTable(RuleTable, RuleTable);
  SqlObject.AddSQLTable("ROL", "ROL");
  // ROL is joined in both variants because UserClause filters on its ROL_TYPE.
  SqlObject.AddSQLJoin(RuleTable, RuleTable + "_ROL_ID", "ROL", "ROL_ID", sql::sjInner);
  if (ThroughGroups) {
    SqlObject.AddSQLTable("URG", "URG");
    SqlObject.AddSQLTable("RGL", "RGL");
    SqlObject.AddSQLJoin("RGL", "RGL_ROL_ID", "ROL", "ROL_ID", sql::sjInner);
    SqlObject.AddSQLJoin("RGL", "RGL_RGP_ID", "URG", "URG_RGP_ID", sql::sjInner);
  } else {
    SqlObject.AddSQLTable("URL", "URL");
    SqlObject.AddSQLJoin("URL", "URL_ROL_ID", "ROL", "ROL_ID", sql::sjInner);
  }
}

// Selects the table column of a rule table: RuleTable_TBL and, when the
// schema has it, RuleTable_TBL_CODE.
void AddTableColumns(TSecurityColumns& Columns, const std::string& RuleTable) {
  const bool plain = Columns.AddIfExists(RuleTable, RuleTable + "_TBL");
  const bool code = Columns.AddIfExists(RuleTable, RuleTable + "_TBL_CODE");
  if (!plain && !code) Columns.Add(RuleTable, RuleTable + "_TBL");
}

// Rights a pass has applied before it fails stay in the schema, and the passes after it still run.
template <class F>
void ApplySwallowing(const char* what, F&& pass) {
  try {
    pass();
  } catch (const std::exception& e) {
    core::Log(std::string(what) + " could not be applied: " + e.what());
  }
}

// Holds the state of one run for one user. The passes share fSql, so each clears it first, and
// they write into the structure the host hands out.
class TStructureSecurity {
 public:
  TStructureSecurity(TRecordSecurityHost& Host, int32_t UserID)
      : fHost(Host),
        fUserID(UserID),
        fStructure(Host.SecurityStructure()),
        fSql(Host.SecuritySession().GetSQLObject()) {}

  void Run() {
    schema::Q3DSBreakableOutputDebugString("Adding security for user: " + std::to_string(fUserID));
    // The order matters: AddFieldAccess reads the switch fMandatory, and in table logic each later
    // pass replaces texts of the earlier ones, so direct roles win over role groups and ULS wins
    // over both. The first two steps are not guarded, so their errors end the run.
    ReadMandatorySwitch();
    DirectFieldAccess();
    ApplySwallowing("Field access of role groups", [&] { FieldAccess(true); });
    ApplySwallowing("Row-level access of direct roles", [&] { RowLevelAccess(false); });
    ApplySwallowing("Row-level access of role groups", [&] { RowLevelAccess(true); });
    if (TableExists(fStructure, "TLS")) {
      const std::string user = "USR_ID = " + std::to_string(fUserID);
      ApplySwallowing("Table logic of role groups", [&] {
        TableLogic("TLS", user +
                              " and TLS_ROL_ID in (select RGL_ROL_ID from RGL, URG where "
                              "URG_USR_ID = USR.USR_ID and RGL_RGP_ID = URG_RGP_ID)");
      });
      ApplySwallowing("Table logic of direct roles", [&] {
        TableLogic("TLS", user +
                              " and TLS_ROL_ID in (select ROL_ID from ROL, URL where URL_USR_ID = "
                              "USR.USR_ID and ROL_ID = URL_ROL_ID)");
      });
    }
    if (TableExists(fStructure, "ULS"))
      ApplySwallowing("Table logic of the user",
                 [&] { TableLogic("ULS", "ULS_USR_ID = " + std::to_string(fUserID)); });
  }

 private:
  void ReadMandatorySwitch() {
    fSql->Clear();
    fSql->AddSQLTable("CDE", "CDE");
    fSql->AddSQLField("CDE", "CDE_VAL");
    fSql->SetCondition("CDE_CAT = 'SEC' and CDE_CODE = 'FLA_MND'");
    const std::optional<TRowValues> row = FirstRowOf(fHost.SecurityRows(), *fSql);
    if (!row || row->empty() || row->front().IsNull()) return;
    const std::string value = core::VarToStr(row->front());
    // Only the first letter counts, in any case: yes and True switch it on, while 1, an empty
    // text, Null or no row leave it off.
    fMandatory = !value.empty() &&
                 (core::UpperAsciiChar(value[0]) == 'Y' || core::UpperAsciiChar(value[0]) == 'T');
  }

  // Opening the direct field-access query may fail on a database whose ROL
  // has no ROL_TYPE: then it is opened once more without the filter, and
  // the filter is left out for the rest of the process.
  void DirectFieldAccess() {
    // True only while a row is being applied, so an error raised by that work is passed on and not
    // mistaken for a missing ROL_TYPE.
    bool applying = false;
    try {
      FieldAccess(false, &applying);
    } catch (const std::exception&) {
      // If the flag is already cleared, the failed query had no filter, and running the same text
      // again would gain nothing.
      if (applying || !RoleTypeFieldExists()) throw;
      // This must precede the second call, because UserClause reads the flag when it builds the
      // condition.
      ClearRoleTypeFieldExists();
      FieldAccess(false);
    }
  }

  void FieldAccess(bool ThroughGroups, bool* Applying = nullptr) {
    const std::string link = ThroughGroups ? "URG" : "URL";
    fSql->Clear();
    AddRoleTables(*fSql, "FAC", ThroughGroups);
    TSecurityColumns columns(*fSql, fStructure);
    AddTableColumns(columns, "FAC");
    columns.Add("FAC", "FAC_FIELDNAME");
    columns.Add("FAC", "FAC_LEVEL");
    columns.AddIfExists("FAC", "FAC_ISMANDATORY");
    fSql->SetCondition(UserClause(link, "FLA", fUserID));
    const bool byCode = TableCodeInFieldName() && columns.Has("FAC_TBL_CODE");
    fHost.SecurityRows().ForEachRow(*fSql, [&](const TRowValues& row) {
      if (Applying) *Applying = true;
      AddFieldAccess(columns, row, byCode);
      if (Applying) *Applying = false;
    });
    // Runs after each pass because the rows just read may have widened a calculated field beyond
    // its parents again.
    RestrictFunctionFields();
  }

  void AddFieldAccess(const TSecurityColumns& Columns, const TRowValues& Row, bool ByCode) {
    schema::TTableInfo* table =
        GetTableInfo(fStructure, Columns.Text(Row, ByCode ? "FAC_TBL_CODE" : "FAC_TBL"));
    if (!table) return;
    schema::TFieldInfo* field = table->GetFieldOrFunctionField(Columns.Text(Row, "FAC_FIELDNAME"));
    if (!field) return;
    const core::TSecurity level = schema::IntToSecurity(RowInt(Columns.Value(Row, "FAC_LEVEL")));
    // Levels are merged with OR, so a second role's row for the same field adds to the first
    // instead of replacing it.
    field->SetFieldUserSecurity(schema::OrSecurity(field->GetFieldUserSecurity(), level));
    const bool mandatory = fMandatory && Columns.Has("FAC_ISMANDATORY") &&
                           RowBool(Columns.Value(Row, "FAC_ISMANDATORY"));
    if (auto* stored = dynamic_cast<schema::TTableFieldInfo*>(field); stored && mandatory)
      stored->SetMandatory(true);
  }

  // A calculated field grants no more than the fields it depends on.
  void RestrictFunctionFields() {
    if (!fStructure) return;
    for (int32_t t = 0; t < fStructure->Count(); ++t) {
      schema::TTableInfo* table = fStructure->GetTable(t);
      if (!table) continue;
      for (int32_t f = 0; f < table->FunctionFieldsList().Count(); ++f) {
        schema::TTableFunctionFieldInfo* function = table->FunctionField(f);
        if (!function) continue;
        core::TStringList parents;
        parents.SetCommaText(function->ParentSecurityFields());
        for (int32_t p = 0; p < parents.Count(); ++p) {
          const std::string& entry = parents[p];
          // BKG.BKG_ID splits at position 3 into table BKG and field BKG_ID, while an entry
          // without a dot is looked up in the calculated field's own table.
          const size_t dot = entry.find('.');
          schema::TFieldInfo* parent = nullptr;
          if (dot == std::string::npos) {
            parent = table->GetFieldInfo(entry);
          } else if (schema::TTableInfo* other = GetTableInfo(fStructure, entry.substr(0, dot))) {
            parent = other->GetFieldOrFunctionField(entry.substr(dot + 1));
          }
          // Each parent narrows the result further: with two parents, only what the field and both
          // parents allow remains.
          if (parent)
            function->SetFieldUserSecurity(
                schema::AndSecurity(function->GetFieldUserSecurity(), parent->GetFieldSecurity()));
        }
      }
    }
  }

  void RowLevelAccess(bool ThroughGroups) {
    fSql->Clear();
    AddRoleTables(*fSql, "TAC", ThroughGroups);
    TSecurityColumns columns(*fSql, fStructure);
    AddTableColumns(columns, "TAC");
    columns.Add("TAC", "TAC_LINK_TBL");
    columns.Add("TAC", "TAC_FLD");
    columns.Add("TAC", "TAC_FLD_VAL");
    columns.Add("TAC", "TAC_LEVEL");
    fSql->SetCondition(UserClause(ThroughGroups ? "URG" : "URL", "RLA", fUserID));
    const char* tableColumn = columns.Has("TAC_TBL_CODE") ? "TAC_TBL_CODE" : "TAC_TBL";
    fHost.SecurityRows().ForEachRow(
        *fSql, [&](const TRowValues& row) { AddRowLevelAccess(columns, row, tableColumn); });
  }

  void AddRowLevelAccess(const TSecurityColumns& Columns, const TRowValues& Row,
                         const char* TableColumn) {
    // Trimmed so that padding blanks do not make a lookup miss or turn an empty column into a
    // name.
    const auto trimmed = [&](const char* column) {
      return std::string(core::Trim(Columns.Text(Row, column)));
    };
    const std::string code = trimmed(TableColumn);
    const std::string linkCode = trimmed("TAC_LINK_TBL");
    const std::string fieldName = trimmed("TAC_FLD");
    const std::string formula = trimmed("TAC_FLD_VAL");
    const core::TSecurity level = schema::IntToSecurity(RowInt(Columns.Value(Row, "TAC_LEVEL")));
    // Plain text is taken as the value itself; with resource 42, %RESID becomes 42. An absent
    // value differs from an empty one: it marks a rule whose formula could not be read.
    std::optional<std::string> value = formula;
    if (!formula.empty() && formula[0] == '%') {
      // A formula that cannot be read (its query fails) must not open the
      // table: its rule is applied without a value and matches no row, and
      // the user's other rules still apply.
      try {
        value = ExpandFormula(fHost, formula);
      } catch (const std::exception& e) {
        core::Log("Row rule formula " + formula + " could not be read: " + e.what());
        value.reset();
      }
    }

    schema::TTableInfo* table = GetTableInfo(fStructure, code);
    if (!table) return;
    bool grant = false;
    if (fieldName.empty()) {
      grant = true;
    } else if (linkCode.empty()) {
      if (schema::TTableFieldInfo* field = table->GetFieldInfo(fieldName)) {
        // A star stands for every value, so it raises the field's default level instead of adding
        // an entry. The test for a value comes first because a failed formula has none and must
        // take the other branch.
        if (value && *value == "*") {
          schema::TFieldSecurityCollection& defaults = field->FieldSecurityCollection();
          defaults.SetDefaultSecurity(schema::OrSecurity(defaults.DefaultSecurity(), level));
        } else {
          field->AddSecurityValue(level, value, formula);
        }
        grant = true;
      }
    } else if (schema::TTableInfo* linked = GetTableInfo(fStructure, linkCode)) {
      if (schema::TTableFieldInfo* field = linked->GetFieldInfo(fieldName)) {
        // The value is kept on the linked table's field under the secured table's code: a rule on
        // BKG through RES adds to the RES field an entry for BKG, and BKG notes its dependency on
        // RES.
        const std::string securedCode = TableCodeOf(*table);
        if (value && *value == "*")
          field->AddDefaultForeignSecurity(level, securedCode);
        else
          field->AddForeignSecurityValue(level, value, securedCode, formula);
        table->AddSecurityDependency(linked->TableName());
        grant = true;
      }
    }
    // A rule whose field or linked table is not found leaves grant false, so it does not raise the
    // table's level.
    if (grant) table->SetTableSecurity(schema::OrSecurity(table->TableSecurity(), level));
  }

  // The logic columns of TLS (per role) or ULS (per user): the first row of
  // a table in a pass replaces its logic, later rows are ANDed onto it.
  void TableLogic(const std::string& P, const std::string& Condition) {
    fSql->Clear();
    fSql->AddSQLTable(P, P);
    // The TLS conditions refer to USR, so that table must be in the query; the ULS condition uses
    // only a column of its own.
    if (P == "TLS") {
      fSql->AddSQLTable("USR", "USR");
      fSql->AddSQLSortField(P, P + "_TBL", core::q3oAsc);
    }
    TSecurityColumns columns(*fSql, fStructure);
    columns.Add(P, P + "_TBL");
    for (const char* verb : {"_READ", "_UPDATE", "_APPEND", "_DELETE"})
      columns.AddLogic(P, P + verb);
    const bool hasUpdatable = columns.AddOptionalLogic(P, P + "_UPDATABLE");
    fSql->SetCondition(Condition);
    const auto logic = [&](const TRowValues& row, const char* verb) {
      return columns.GetCLOBString(P + verb, row);
    };
    ForEachTableRow(
        fHost.SecurityRows(), *fSql, fStructure, columns, P + "_TBL",
        [&](schema::TTableInfo& table, const TRowValues& row) {
          const std::string read = logic(row, "_READ"), update = logic(row, "_UPDATE"),
                            append = logic(row, "_APPEND"), del = logic(row, "_DELETE");
          // Refusing a row that is blank in all four keeps it from wiping the logic an earlier
          // pass set.
          if (read.empty() && update.empty() && append.empty() && del.empty()) return false;
          table.SetReadSecurityLogic(read);
          table.SetUpdateSecurityLogic(update);
          table.SetAppendSecurityLogic(append);
          table.SetDeleteSecurityLogic(del);
          table.SetUpdatableSecurityLogic(hasUpdatable ? logic(row, "_UPDATABLE") : update);
          table.SetSecurityType(schema::stLogic);
          return true;
        },
        [&](schema::TTableInfo& table, const TRowValues& row) {
          table.SetReadSecurityLogic(
              AndLogicStr(table.GetReadSecurityLogic(), logic(row, "_READ")));
          table.SetUpdateSecurityLogic(
              AndLogicStr(table.GetUpdateSecurityLogic(), logic(row, "_UPDATE")));
          table.SetAppendSecurityLogic(
              AndLogicStr(table.GetAppendSecurityLogic(), logic(row, "_APPEND")));
          table.SetDeleteSecurityLogic(
              AndLogicStr(table.GetDeleteSecurityLogic(), logic(row, "_DELETE")));
          // Without the UPDATABLE column this copies the update text, which a statement above has
          // already combined with this row, so it has to come after that one.
          table.SetUpdatableSecurityLogic(
              hasUpdatable
                  ? AndLogicStr(table.GetUpdatableSecurityLogic(), logic(row, "_UPDATABLE"))
                  : table.GetUpdateSecurityLogic());
        });
  }

  TRecordSecurityHost& fHost;
  int32_t fUserID;
  schema::TTableStructure* fStructure;
  std::unique_ptr<sql::Tq3SQL> fSql;
  bool fMandatory = false;
};

}  // namespace

void SetTablePrepend(const std::string& Value) {
  const std::lock_guard<std::mutex> lock(gPrependLock);
  gTablePrepend = Value;
}

std::string TablePrepend() {
  const std::lock_guard<std::mutex> lock(gPrependLock);
  return gTablePrepend;
}

bool RoleTypeFieldExists() { return gRoleTypeFieldExists.load(); }
void ClearRoleTypeFieldExists() { gRoleTypeFieldExists.store(false); }
void ResetRoleTypeFieldExists() { gRoleTypeFieldExists.store(true); }
bool TableCodeInFieldName() { return gTableCodeInFieldName.load(); }
void SetTableCodeInFieldName(bool Value) { gTableCodeInFieldName.store(Value); }

void AddSecurityToStructure(TRecordSecurityHost& Host, int32_t UserID) {
  TStructureSecurity(Host, UserID).Run();
}

void TSessionStructureSecurity::ModifyStructure(TRecordSecurityHost& Host, int32_t UserID) {
  if (fApplied) {
    // Levels are ORed into the schema, so a second user would end up with the rights of both; the
    // same user again is a no-op without a query.
    if (UserID == fUserID) return;
    throw EStructureSecurity("The schema already carries the security of user " +
                             std::to_string(fUserID) + " and cannot take that of user " +
                             std::to_string(UserID));
  }
  AddSecurityToStructure(Host, UserID);
  fApplied = true;
  fUserID = UserID;
}

std::string ExpandFormula(TRecordSecurityHost& Host, const std::string& Formula) {
  const std::string formula = core::UpperAscii(Formula);
  // Both IDs come from the host and need no query. They have to agree with the user whose security
  // is being applied, since the UserID passed to AddSecurityToStructure is not seen here.
  if (formula == "%USERID") return std::to_string(Host.GetUserID());
  if (formula == "%RESID") return std::to_string(Host.GetResID());
  // substr(1) would throw on an empty text, so that case is answered first. NotFound is an
  // ordinary string to the row rules, which store it as their value.
  if (formula.empty()) return "NotFound";
  const std::string column = formula.substr(1);
  const schema::TTableStructure* structure = Host.SecurityStructure();
  std::string table, condition;
  // The first table holding the column decides, in the order USR, RES, RESRES, so a column in both
  // USR and RES is read from the user's row.
  if (FieldExists(structure, "USR", column)) {
    table = "USR";
    condition = "USR_ID = " + std::to_string(Host.GetUserID());
  } else if (FieldExists(structure, "RES", column)) {
    table = "RES";
    condition = "RES_ID = " + std::to_string(Host.GetResID());
  } else if (FieldExists(structure, "RESRES", column)) {
    table = "RESRES";
    condition = "ID = " + std::to_string(Host.GetResID());
  } else {
    return "NotFound";
  }
  // The column is one the schema holds, so its name is safe in the text.
  const std::unique_ptr<sql::Tq3SQL> sqlObject = Host.SecuritySession().GetSQLObject();
  sqlObject->AddSQLTable(table, table);
  // A calculated field has no column of its own: the generator renders it
  // from its calculation when it is asked for under its calculated name.
  const schema::TFieldInfo* field = GetFieldInfo(structure, table, column);
  const bool calculated = dynamic_cast<const schema::TTableFunctionFieldInfo*>(field) != nullptr;
  sqlObject->AddSQLField(table, (calculated ? "Q3Calcfn_" : "") + field->FieldName(), "Value");
  sqlObject->SetCondition(condition);
  const std::optional<TRowValues> row = FirstRowOf(Host.SecurityRows(), *sqlObject);
  if (!row || row->empty()) return "NotFound";
  return core::VarToStr(row->front());
}

}  // namespace kov::database
