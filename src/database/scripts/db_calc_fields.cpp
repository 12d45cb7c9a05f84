/*
 * Turns the calculated fields of a schema into the text of database functions, hands each text to
 * a sink and, when asked, runs it. Control goes from the structure to its tables and their fields
 * and ends in ProcessDBFnField. There a generator renders the field's sub-query through a
 * TableView, the result is rewritten to use parameters, and BuildAndCreate assembles the
 * statement. When the generator meets another calculated field it calls back, and that field is
 * built first by recursion. Nested builds share fViews, fMangledCalcs and fDepth, and the
 * Processed flag keeps a field from being built twice.
 */
#include "database/scripts/db_calc_fields.h"

#include <exception>

#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "schema/debug_output.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/expressions/sql_identifier.h"
#include "sql/generator/generator.h"
#include "sql/generator/schema_table_view.h"
#include "sql/query.h"

namespace kov::database {

namespace {

constexpr std::string_view kBaseAlias = "BaseAlias.";

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The length test comes first, so a word that would run past the end is no match. No word boundary
// is asked for after the match: "#PARAM" also matches at the start of "#PARAM12".
bool MatchesAt(std::string_view text, size_t at, std::string_view word) {
  return at + word.size() <= text.size() && core::SameText(text.substr(at, word.size()), word);
}

// Whether the word occurs (any case) outside single-quoted text.
bool CalcTextHasMarkOutsideQuotes(std::string_view text, std::string_view word) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a literal flips the flag twice and leaves it as it was: in 'it''s
    // #END' the mark still counts as quoted.
    if (text[i] == '\'') quoted = !quoted;
    if (!quoted && MatchesAt(text, i, word)) return true;
  }
  return false;
}

// The date and parameter markers become the function's parameter names,
// and every base-table reference "BaseAlias.<field>" the parameter that
// carries that field, whose name the saver keeps. Quoted text is copied.
std::string RewriteForFunction(const std::string& text, const std::string& prefix,
                               TTableFieldSaver& saver) {
  std::string out;
  bool quoted = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted) {
      if (MatchesAt(text, i, "#START")) {
        out += prefix + "sDt";
        i += 6;
        continue;
      }
      if (MatchesAt(text, i, "#END")) {
        out += prefix + "eDt";
        i += 4;
        continue;
      }
      // Only the marker is replaced; the digits after it are copied by the next rounds. With the
      // empty prefix "#PARAM2" becomes "PARAM2", the name BuildAndCreate gives the second
      // parameter.
      if (MatchesAt(text, i, "#PARAM")) {
        out += prefix + "PARAM";
        i += 6;
        continue;
      }
      if (MatchesAt(text, i, kBaseAlias)) {
        // SaveField counts positions from 1, hence i + 1. Only the alias and its dot are skipped
        // below, so the field name is copied in its own case: "BaseAlias.Qty" gives
        // "BaseAlias_Qty" and saves "QTY".
        saver.SaveField(text, static_cast<int32_t>(i + 1));
        out += prefix + "BaseAlias_";
        i += kBaseAlias.size();
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

// ---- TTableFieldSaver

TTableFieldSaver::TTableFieldSaver() {
  // Sorting gives the parameters a fixed order, and ignoring duplicates means that a field read
  // twice in a calculation still yields one parameter.
  SetSorted(true);
  SetDuplicates(core::dupIgnore);
}

void TTableFieldSaver::SaveField(const std::string& Str, int32_t Position) {
  // For "BaseAlias.Qty*2" and Position 1, the scan starts at index 0 + 10, stops at the "*" at
  // index 13, and "QTY" is saved. When no name character follows the dot, nothing is saved.
  size_t at = static_cast<size_t>(Position - 1) + kBaseAlias.size();
  const size_t start = at;
  while (at < Str.size() && IsNameChar(Str[at])) ++at;
  if (at > start) Add(core::UpperAscii(std::string_view(Str).substr(start, at - start)));
}

// ---- the generator's view of a table while its functions are built

// Reads the table's calculated fields afresh at every look-up, so a field
// built on the way is rendered with its new driving fields and flags; the
// field being built shows its mangled calculation and no limits.
class TDBCalcFields::TableView : public sql::SqlSchemaTable {
 public:
  TableView(schema::TTableInfo& table,
            const std::map<const schema::TTableFunctionFieldInfo*, std::string>& mangled)
      : table_(table), stored_(table), mangled_(mangled) {}

  std::string TableName() const override { return stored_.TableName(); }
  std::string Description() const override { return stored_.Description(); }
  bool HasID() const override { return stored_.HasID(); }
  std::string IDFieldName() const override { return stored_.IDFieldName(); }
  bool IsVirtualTable() const override { return stored_.IsVirtualTable(); }
  std::string VirtualTableSQL() const override { return stored_.VirtualTableSQL(); }
  std::string OrderBy() const override { return stored_.OrderBy(); }
  int32_t FieldCount() const override { return stored_.FieldCount(); }
  const sql::SqlSchemaField& FieldAt(int32_t index) const override {
    return stored_.FieldAt(index);
  }
  const sql::SqlSchemaField* FindField(std::string_view name) const override {
    return stored_.FindField(name);
  }
  const sql::SqlCalcField* GetFunctionFieldInfo(std::string_view name) const override {
    return Fresh(table_.GetFunctionFieldInfo(std::string(name), false));
  }
  const sql::SqlCalcField* GetFunctionFieldInfoByDescription(
      std::string_view descr) const override {
    return Fresh(table_.GetFunctionFieldInfo(std::string(descr), true));
  }
  int32_t GetAttributeSetID(std::string_view name) const override {
    return stored_.GetAttributeSetID(name);
  }
  sql::SqlSecurityType SecurityType() const override { return stored_.SecurityType(); }
  std::string LogicSecuritySQL(core::TSecurityMember Access) const override {
    return stored_.LogicSecuritySQL(Access);
  }
  std::string SubQueryFn(const std::vector<std::string>& Chain) const override {
    return stored_.SubQueryFn(Chain);
  }

  schema::TTableInfo& Table() const { return table_; }
  // The field a view of this table stands for; null for another view.
  schema::TTableFunctionFieldInfo* FieldOf(const sql::SqlCalcField& view) const {
    // Matches by address, not by name, so only an object that Fresh of this same view handed out
    // is found.
    for (const auto& [field, slot] : calc_)
      if (slot.get() == &view) return field;
    return nullptr;
  }

  // Each field has one slot that is refilled in place, so a pointer handed out earlier stays valid
  // while the view lives and shows the new values after a later call.
  const sql::SqlCalcField* Fresh(schema::TTableFunctionFieldInfo* fn) const {
    if (!fn) return nullptr;
    std::unique_ptr<sql::SqlCalcField>& slot = calc_[fn];
    if (!slot) slot = std::make_unique<sql::SqlCalcField>();
    sql::FillCalcFieldView(*slot, *fn);
    const auto mangled = mangled_.find(fn);
    // The limits are blanked while the field is being built because ProcessDBFnField applies them
    // to Result in the return expression; the select must deliver the bare value.
    if (mangled != mangled_.end()) {
      slot->Calc = mangled->second;
      slot->NullValue.clear();
      slot->MinValue.clear();
      slot->MaxValue.clear();
    }
    return slot.get();
  }

 private:
  schema::TTableInfo& table_;
  sql::SchemaTableView stored_;
  // Refers to the owner's fMangledCalcs, so an entry added or erased during a build shows at the
  // next call of Fresh.
  const std::map<const schema::TTableFunctionFieldInfo*, std::string>& mangled_;
  // Mutable because the const look-ups fill it.
  mutable std::map<schema::TTableFunctionFieldInfo*, std::unique_ptr<sql::SqlCalcField>> calc_;
};

// ---- running the creation statement

void RunFnCreationSQL(sql::TQ3Database& DB, const std::string& SQLString) {
  std::unique_ptr<sql::Tq3Query> query = DB.GetQuery();
  const sql::TQueryReturn release{query};
  query->Close();
  query->SQL().Clear();
  query->SQL().Add(SQLString);
  query->ExecSQL();
  sql::Tq3Query::FreeToCache(std::move(query));
}

// ---- TDBCalcFields

TDBCalcFields::TDBCalcFields(TDBCalcFieldHost& Host) : fHost(Host) {}
TDBCalcFields::~TDBCalcFields() = default;

std::string TDBCalcFields::DBCFParamPrefix() { return std::string(); }

// Parameter and return types carry no length in PL/SQL, so the string type is bare here, whereas
// GetResultType declares a local variable and must give one.
std::string TDBCalcFields::GetReturnType(core::TFieldType DataType) {
  switch (DataType) {
    case core::ftString:
      return "varchar2";
    case core::ftDate:
    case core::ftDateTime:
      return "Date";
    default:
      return "Number";
  }
}

std::string TDBCalcFields::GetResultType(core::TFieldType DataType) {
  switch (DataType) {
    case core::ftString:
      return "varchar2(32767)";
    case core::ftDate:
    case core::ftDateTime:
      return "Date";
    default:
      return "Number";
  }
}

// Makes the select store its value in the local variable that GetDBCalcfieldSyntax declares: "A+B"
// becomes "(A+B) Into Result". PL/SQL ignores case, so "result" and "Result" are the same
// variable.
std::string TDBCalcFields::DBCFMangleCalc(const std::string& Calc) {
  return "(" + Calc + ") Into Result";
}

std::string TDBCalcFields::CreateORRepFnSyntax() { return "Create or Replace function"; }

std::string TDBCalcFields::GetDBCalcfieldSyntax(const std::string& FNName,
                                                const std::string& ParamStr,
                                                const std::string& FieldReturnType,
                                                const std::string& FieldResultType,
                                                const std::string& fnFieldSQL,
                                                const std::string& LimitResultSQL) {
  return CreateORRepFnSyntax() + " " + FNName + " " + ParamStr + " return " + FieldReturnType +
         " as result " + FieldResultType + "; begin " + fnFieldSQL + "; return " + LimitResultSQL +
         "; end;";
}

void TDBCalcFields::ProcessDBCalcfields(bool CreateStoredFns, const TScriptOutFn& ScriptOutFn) {
  schema::TTableStructure* structure = fHost.CalcStructure();
  if (!structure) return;
  for (int32_t i = 0; i < structure->Count(); ++i)
    if (schema::TTableInfo* table = structure->GetTable(i))
      ProcessDBCalcFields(*table, CreateStoredFns, ScriptOutFn);
}

void TDBCalcFields::ProcessDBCalcFields(schema::TTableInfo& Tbl, bool CreateStoredFns,
                                        const TScriptOutFn& ScriptOutFn) {
  NCProcessDBCalcFields(Tbl, CreateStoredFns, ScriptOutFn);
}

void TDBCalcFields::NCProcessDBCalcFields(schema::TTableInfo& Tbl, bool CreateStoredFns,
                                          const TScriptOutFn& ScriptOutFn) {
  const int32_t count = Tbl.FunctionFieldsList().Count();
  for (int32_t i = 0; i < count; ++i) {
    schema::TTableFunctionFieldInfo* field = Tbl.FunctionField(i);
    if (!field) continue;
    // Failures while rendering the sub-query arrive here, since ProcessDBFnField rethrows them.
    // The field is marked processed by then, so a later call skips it as long as the mark stands.
    try {
      ProcessDBFnField(*field, Tbl, CreateStoredFns, ScriptOutFn);
    } catch (const std::exception& e) {
      core::Log("The stored function of " + Tbl.TableName() + "." + field->FieldName() +
                " was not built: " + e.what());
    }
  }
}

TDBCalcFields::TableView& TDBCalcFields::ViewOf(schema::TTableInfo& Tbl) {
  // One view per table is kept until the outermost build ends, so nested builds on the same table
  // share its slots and the pointers already handed out stay alive.
  std::unique_ptr<TableView>& view = fViews[&Tbl];
  if (!view) view = std::make_unique<TableView>(Tbl, fMangledCalcs);
  return *view;
}

// The hook receives only the generator's view types, so the schema objects are found again:
// through the view when the table is a TableView, otherwise by table and field name in the host's
// structure. If either is not found, nothing is built.
void TDBCalcFields::BeforeExpandOutDBCalcField(const sql::SqlCalcField& FnField,
                                               const sql::SqlSchemaTable& Tbl) {
  schema::TTableInfo* table = nullptr;
  schema::TTableFunctionFieldInfo* field = nullptr;
  const auto* view = dynamic_cast<const TableView*>(&Tbl);
  if (view) {
    table = &view->Table();
    field = view->FieldOf(FnField);
  } else if (schema::TTableStructure* structure = fHost.CalcStructure()) {
    table = structure->GetTableInfo(Tbl.TableName());
    if (table) field = table->GetFunctionFieldInfo(FnField.FieldName);
  }
  if (!table || !field) return;
  // The arguments of the outer build do not reach the hook, so a nested build takes the creation
  // setting from sql::CreateStoredFns and the sink from the host.
  ProcessDBFnField(*field, *table, sql::CreateStoredFns(), fHost.ScriptOutFN());
  // The call about to be written reads the field's new driving fields.
  if (view) view->Fresh(field);
}

void TDBCalcFields::ProcessDBFnField(schema::TTableFunctionFieldInfo& FnField,
                                     schema::TTableInfo& Tbl, bool CreateStoredFns,
                                     const TScriptOutFn& ScriptOutFn) {
  if (FnField.Processed()) return;
  // Set before any work so that a cycle ends: if A calls B and B calls A, the nested request for A
  // returns at once instead of recursing without end.
  FnField.SetProcessed(true);
  // The views hold references into the schema: they last only as long as
  // the outermost build, so a later schema never meets a stale one.
  struct DepthScope {
    TDBCalcFields& self;
    explicit DepthScope(TDBCalcFields& s) : self(s) { ++self.fDepth; }
    ~DepthScope() {
      if (--self.fDepth == 0) self.fViews.clear();
    }
  } depth{*this};

  const std::unique_ptr<sql::TQ3DBSQL> generator = fHost.GetUDFSQLObject(FnField);
  generator->fBeforeExpandOutDBCalcField = [this](const sql::SqlCalcField& f,
                                                  const sql::SqlSchemaTable& t) {
    BeforeExpandOutDBCalcField(f, t);
  };
  TTableFieldSaver saver;
  // Taken from the field itself, because the view shows blank limits during the build.
  const std::string nullValue = FnField.GetNullValue();
  const std::string minValue = FnField.GetMinValue();
  const std::string maxValue = FnField.GetMaxValue();
  const std::string fnName = generator->GetDBFnNAme(Tbl.TableName(), FnField.FieldName());

  // The field itself is never changed: the generator sees the mangled
  // calculation through the view for as long as the field is being built.
  struct MangledScope {
    std::map<const schema::TTableFunctionFieldInfo*, std::string>& calcs;
    const schema::TTableFunctionFieldInfo* field;
    ~MangledScope() { calcs.erase(field); }
  } mangled{fMangledCalcs, &FnField};
  // The guard above exists before the entry does, so an exception from here on still removes it.
  // Left behind, the entry would put "Into Result" into later renderings of the field. After
  // finish has erased it, the guard's second erase does nothing.
  fMangledCalcs[&FnField] = DBCFMangleCalc(FnField.GetCalc());

  // Decides whether queries may call the function. The database is asked last, and only for a
  // field that is still allowed, in a session that uses such functions, with the check switched on
  // and a plain name; a name that is not plain disallows the function without asking.
  auto finish = [&] {
    fMangledCalcs.erase(&FnField);
    if (!FnField.DisallowStoredFunction() && fHost.CalcSession().UseDBCalcFields() &&
        sql::DataLayerSettings().CheckDBCFExistence &&
        (!sql::IsPlainSqlIdentifier(fnName, true) || !fHost.CheckDBCFExists(fnName)))
      FnField.SetDisallowStoredFunction(true);
  };

  std::string sql;
  std::string limitSQL;
  try {
    bool totals = false;
    const sql::SqlCalcField* info = nullptr;
    sql = generator->GetSubQueryForFnField(&ViewOf(Tbl), "BaseAlias", FnField.FieldName(), totals,
                                           info, false, std::string(), false);
    generator->ExpandOutIndependantSQL(sql);
    // The flags must be read before RewriteForFunction replaces the markers. BuildAndCreate relies
    // on the date flag to declare sDt and eDt.
    if (CalcTextHasMarkOutsideQuotes(sql, "#START") || CalcTextHasMarkOutsideQuotes(sql, "#END"))
      FnField.SetDateSensitive(true);
    if (CalcTextHasMarkOutsideQuotes(sql, "#PARAM")) FnField.SetHasParameters(true);
    const std::string prefix = DBCFParamPrefix();
    sql = RewriteForFunction(sql, prefix, saver);
    // The limits work on the variable Result, after the select has filled it, and form the
    // function's return expression. The same saver is passed on, so a base field read only by a
    // limit becomes a parameter too.
    limitSQL =
        generator->ApplyFnFieldLimits("Result", nullValue, minValue, maxValue, FnField.FieldType());
    generator->ExpandOutIndependantSQL(limitSQL);
    limitSQL = RewriteForFunction(limitSQL, prefix, saver);
  } catch (...) {
    // The check still runs after a failure, and a standard exception from it is only logged, so
    // the caller receives the original one.
    try {
      finish();
    } catch (const std::exception& e) {
      core::Log("Checking the stored function " + fnName + " failed: " + e.what());
    }
    throw;
  }

  // Unlike a rendering failure, a standard exception here goes no further: the field is
  // disallowed, and finish then skips its existence check.
  try {
    BuildAndCreate(FnField, Tbl, *generator, std::move(sql), saver, limitSQL, CreateStoredFns,
                   ScriptOutFn);
  } catch (const std::exception& e) {
    schema::Q3DSBreakableOutputDebugString("***" + fnName + "**** :" + e.what());
    FnField.SetDisallowStoredFunction(true);
  }
  // Must follow the creation, so that a function just created can be found.
  finish();
}

void TDBCalcFields::BuildAndCreate(schema::TTableFunctionFieldInfo& FnField,
                                   schema::TTableInfo& Tbl, sql::TQ3DBSQL& Generator,
                                   std::string SQL, TTableFieldSaver& Saver,
                                   const std::string& LimitSQL, bool CreateStoredFns,
                                   const TScriptOutFn& ScriptOutFn) {
  // Each part starts with a comma, and the first comma is overwritten at the end: ",BaseAlias_QTY
  // Number,PARAM1 Date" becomes "(BaseAlias_QTY Number,PARAM1 Date)". With no parts the text stays
  // empty and no parentheses are written.
  std::string params;
  for (int32_t i = 0; i < Saver.Count(); ++i) {
    schema::TTableFieldInfo* base = Tbl.GetFieldInfo(Saver[i], false, true);
    params += ",BaseAlias_" + Saver[i] + " " + GetReturnType(base->FieldType());
  }
  // The names count from 1 while FunctionParameter counts from 0. A null parameter is declared
  // with the default type, Number.
  for (int32_t k = 1; k <= FnField.FunctionParameters().Count(); ++k) {
    const schema::TFunctionParameter* param = FnField.FunctionParameter(k - 1);
    params += ",PARAM" + std::to_string(k) + " " +
              GetReturnType(param ? param->Datatype() : core::ftUnknown);
  }
  if (FnField.DateSensitive()) params += ", sDt date, eDt date";
  if (FnField.HasRESOwnLine()) params += ", OWNIDRESxyz Integer";
  if (FnField.HasUSROwnLine()) params += ", OWNIDUSRxyz Integer";
  if (!params.empty()) {
    params += ")";
    params[0] = '(';
  }

  // A field without a FROM of its own gets a function only when the session lets Dual be added.
  // Otherwise no text is made, yet the driving fields below are still recorded.
  if ((!FnField.GetFrom().empty() || fHost.CalcSession().AddDualToCF()) &&
      !FnField.DisallowStoredFunction()) {
    if (FnField.GetFrom().empty()) SQL = "Select (" + SQL + ") from Dual";
    const std::string name = FnField.DBFnName().empty()
                                 ? Generator.GetDBFnNAme(Tbl.TableName(), FnField.FieldName())
                                 : FnField.DBFnName();
    // The name is written into the statement as it is.
    sql::CheckPlainSqlIdentifier(name, "The stored function name", true);
    const std::string text =
        GetDBCalcfieldSyntax(name, params, GetReturnType(FnField.FieldType()),
                             GetResultType(FnField.FieldType()), SQL, LimitSQL);
    // The sink comes before the creation, so it has the text even when the database rejects the
    // statement.
    InvokeIfSet(ScriptOutFn, text);
    if (CreateStoredFns || FnField.ForceDBCalcField()) fHost.RunFnCreationSQL(text);
  }

  // Reached only when nothing above threw, so a failed build leaves the former list. The order is
  // that of the BaseAlias_ parameters declared above.
  FnField.DrivingFields().Clear();
  for (int32_t i = 0; i < Saver.Count(); ++i) FnField.DrivingFields().Add(Saver[i]);
}

}  // namespace kov::database
