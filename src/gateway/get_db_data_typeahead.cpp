// The multi-column type-ahead of the combo controls: the page sends the
// columns it shows and the letters typed per column; the gateway answers the
// matching rows (and optionally one blank row and the number of matching
// values) as a node tree in XML or JSON. Up to three SQL objects are built
// (main, blank row, count) and run one after another on one query.
//
// Table and field names of the request reach the SQL only as the schema
// spells them; a calculated field's parameters only from a small character
// set; typed texts only as bound parameters.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/locale/number_format.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "appclient/driver/dist_database.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/selection_sql.h"
#include "sql/sql_object.h"

namespace kov::gateway {

namespace {

// The initial values apply when the server has no settings loaded. The replacements pointer is
// borrowed, and null means that no replacements are configured.
struct IncSettings {
  int32_t maxDDQuery = 20;
  bool formatFloats = true;
  bool useDependency = true;
  const core::TStringList* replacements = nullptr;
};

IncSettings ReadIncSettings() {
  IncSettings s;
  if (const server::TKovServerGlobals* globals = server::ServerGlobals()) {
    s.maxDDQuery = globals->FMaxDDQuery;
    s.formatFloats = globals->FFormatFloatsInDDResult;
    s.useDependency = globals->FUseDataDependancyInDropDown;
    // Points into the global settings without a copy, so they must outlive the look-up.
    s.replacements = &globals->FDropDownFieldReplacements;
  }
  return s;
}

bool IsCalcName(const std::string& F) { return F.find(kCalcPrefix) != std::string::npos; }

// Turns "Rate(EUR)" into "Rate_EUR_". Commas, dots and other characters stay as they are.
std::string ReplaceParentheses(std::string AText) {
  for (char& c : AText)
    if (c == '(' || c == ')') c = '_';
  return AText;
}

// The column's alias: the field, or a calculated field's name with its
// parentheses made underscores.
std::string DisplayAlias(const std::string& F) {
  // Gives the same alias wherever it is called for a field, which is what lets conditions and sort
  // entries refer to a calculated column that was added elsewhere.
  const size_t at = F.find(kCalcPrefix);
  if (at == std::string::npos) return F;
  return ReplaceParentheses(F.substr(at + std::char_traits<char>::length(kCalcPrefix)));
}

// Characters a calculated field's parameters may hold: they reach the SQL
// text inside the generator's function call.
bool IsSafeParameterText(const std::string& AText) {
  // Parentheses and quotes are refused, so the text can't close the function call it is placed in;
  // the comma is allowed because it separates parameters. An empty text passes, so "Rate()" is
  // accepted.
  for (char c : AText) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '_' || c == '.' || c == ',' || c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// One requested column after checking. ReadColumn either sets both schema pointers or throws, so
// later steps use them without a null test. The schema owns what they point to.
struct IncColumn {
  std::string table;  // as the schema spells it
  std::string field;  // as the schema spells it, "Q3Calcfn_" + name (+ "(params)")
  std::string value;
  schema::TTableInfo* info = nullptr;
  schema::TFieldInfo* fieldInfo = nullptr;
};

// One look-up's state: the request's arguments and what the column steps
// build.
class IncLookup {
 public:
  IncLookup(TGetDbData& AGateway, const IncSettings& ASettings) : g(AGateway), settings(ASettings) {}

  TGetDbData& g;
  IncSettings settings;
  // Looked up once, not for every value written.
  const TKvpNumberFormatterManager& formatter = TGetDbData::DefaultFormatter();
  // Set from the request's base table or, failing that, from the first column handed to AddColumn.
  // It must change together with baseInfo, since PlanColumns relies on the two meaning the same
  // table.
  std::string baseTable;
  schema::TTableInfo* baseInfo = nullptr;  // baseTable's
  std::string queryField;
  bool useFillSQL = false;
  bool useSelQuery = false;
  // When this is true depInfo must be set, because FillFromSelection uses it without a test.
  bool dependency = false;
  std::string isSelectableField;
  std::unique_ptr<TKovDataDependantInfo> depInfo;
  // Borrowed from GetIncData's argument, so it is valid for the length of that call.
  const std::vector<RSortField>* sortFields = nullptr;
  // The result's columns as the request names them: the first table's ID,
  // then each column of the request with the schema's entries ReadColumn
  // found for it (none for the ID).
  struct ListedColumn {
    std::string name;
    schema::TTableInfo* table = nullptr;
    schema::TFieldInfo* field = nullptr;
  };
  // Entry 0 is the ID, so request column i stands at i + 1. PlanColumns counts on this shift.
  std::vector<ListedColumn> columnList;

  // The column as the request names it, checked against the schema.
  IncColumn ReadColumn(const TIncRequestColumn& ARequested) const {
    IncColumn col;
    const std::string& table = ARequested.table;
    const std::string& field = ARequested.field;
    col.value = ARequested.value;
    col.info = g.GetTableInfo(table);
    if (col.info == nullptr) throw Exception("The table \"" + table + "\" is not in the schema");
    col.table = col.info->TableName();
    const size_t at = field.find(kCalcPrefix);
    std::string name = at == std::string::npos
                           ? field
                           : field.substr(at + std::char_traits<char>::length(kCalcPrefix));
    std::string params;
    const size_t open = name.find('(');
    // Parameters are split off for calculated names alone; a stored name with a parenthesis is
    // looked up whole.
    if (at != std::string::npos && open != std::string::npos) {
      // The last character is tested first, since for "Rate(" the length passed to substr would
      // wrap below zero. For "Rate(EUR)" the size is 9 and the parenthesis is at 4, so 9 - 4 - 2 =
      // 3 characters, "EUR", are checked.
      if (name.back() != ')' || !IsSafeParameterText(name.substr(open + 1, name.size() - open - 2)))
        throw Exception("The parameters of \"" + field + "\" hold characters that are not allowed");
      params = name.substr(open);
      name.resize(open);
    }
    col.fieldInfo = col.info->GetFieldOrFunctionField(name, false);
    const bool calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(col.fieldInfo) != nullptr;
    // The prefix and the kind of field must agree: a calculated field needs the prefix at position
    // 0, and a stored field must not carry it. A prefix in the middle of a name fails the last
    // test.
    if (col.fieldInfo == nullptr || (at != std::string::npos) != calc || (at == 0) != calc)
      throw Exception("The table \"" + col.table + "\" has no field \"" + field + "\"");
    if (!col.fieldInfo->GetFieldSecurity().Contains(core::scRead))
      throw Exception("The column \"" + col.fieldInfo->FieldName() + "\" may not be read");
    // Rebuilt from the schema's spelling; just the checked parameters are kept as the request
    // wrote them.
    col.field = calc ? kCalcPrefix + col.fieldInfo->FieldName() + params : col.fieldInfo->FieldName();
    return col;
  }

  // The stored link column's master table when the schema holds it.
  std::string MasterOf(schema::TFieldInfo* AField) const {
    // An empty result means "treat as a plain column". That covers calculated fields, stored
    // fields that are no link, and links whose master table the schema does not know.
    if (AField == nullptr || AField->AsTableField() == nullptr || !AField->IsDetailField()) return {};
    const std::string master = AField->MasterTable();
    return g.GetTableInfo(master) != nullptr ? master : std::string();
  }

  // Builds the test for "has a value", or its opposite for the blank row, and puts the table's
  // selectable condition in front when the request asks for it. ADescr is used for calculated
  // columns alone.
  std::string SelectableCondition(const IncColumn& C, const std::string& ADescr, bool ABlank) {
    std::string first;
    if (useSelQuery)
      first = g.GetIsSelectableCond(
          C.table, GetCalcFieldName(isSelectableField.empty() ? "IsSelectable" : isSelectableField));
    const std::string& F = C.field;
    // LENGTH and TRIM as every supported database spells them: the SQL
    // generator has no macros for them.
    std::string test;
    if (IsCalcName(F)) {
      const std::string A = ReplaceParentheses(ADescr);
      test = "((LENGTH(TRIM(#FNFLD(" + A + "))) <> 0) AND not (#FNFLD(" + A + ") is null))";
    } else {
      test = "((LENGTH(TRIM(" + F + ")) <> 0) AND not (" + F + " is null)";
      // A link holding 0 points to no record, so it counts as blank just as null does.
      if (!MasterOf(C.fieldInfo).empty()) test += " AND " + F + " <> 0";
      test += ")";
    }
    // NOT has to cover the whole bracketed test. For a null value the length comparison is unknown
    // and "not (F is null)" is false; together they are false, so NOT makes the row count as
    // blank. Main and blank conditions thus split the rows between them.
    if (ABlank) test = " NOT " + test;
    return TGetDbData::AppendWhereCaluses(first, test);
  }


  // Lets the schema's selection generator build the query, in place of the column-by-column path.
  // With a dependency the choice is narrowed by the driving fields' values; without one the
  // table's ordinary selection is used.
  void FillFromSelection(const IncColumn& C, sql::Tq3SQL& S, bool ABlank) {
    const std::string F1 = DisplayAlias(C.field);
    if (dependency) {
      schema::TTableInfo* target = g.GetTableInfo(depInfo->TargetTable);
      if (target == nullptr)
        throw Exception("The table \"" + depInfo->TargetTable + "\" is not in the schema");
      // The callback captures a plain pointer, because depInfo itself can't be copied into it. It
      // stays valid as long as the look-up does.
      const TKovDataDependantInfo* info = depInfo.get();
      sql::TVariantConditionCallBack driving = [info](const std::string& AName) {
        return info->GetDrivingValueForField(AName);
      };
      sql::FillDrivenLinkSQL(*C.info, S, target->TableName(), depInfo->TargetField, driving,
                             queryField, nullptr, "", settings.replacements);
    } else {
      sql::FillSelectionSQL(*C.info, S, queryField, true, false, settings.replacements);
    }
    std::string descr = F1;
    // The generator may name its description column after the table's first drop-down field, so
    // the condition has to use that name when there is one.
    if (!C.info->DropDownFieldList().empty()) descr = C.info->DropDownFieldList()[0]->DisplayName;
    S.SetCondition(SelectableCondition(C, descr, ABlank));
  }

  // The column's table, unless the object reads it already. Only the first
  // table is added: beside another one it would pair every row of one with
  // every row of the other, so such a column is refused.
  static void AddTableOnce(sql::Tq3SQL& S, const std::string& T, const std::string& F) {
    if (IsTableAliasAdded(S, T)) return;
    if (S.TableCount() != 0)
      throw Exception("The column \"" + T + "." + F + "\" is not of a table the look-up reads");
    S.AddSQLTable(T, T, false, "", true);
  }

  // Runs for each request column in order, once per SQL object. A column takes one of four shapes:
  // the generated selection, a description with its ID, one of several columns, or a single column
  // of distinct values. Typed letters are added at the end for all of them.
  void AddColumn(const IncColumn& C, int32_t i, sql::Tq3SQL& S, int32_t n, bool ABlank) {
    const std::string& T = C.table;
    const std::string& F = C.field;
    const std::string F1 = DisplayAlias(F);
    // Happens on the first call, whichever object that is for, so the blank, main and count
    // objects work with the same base table.
    if (baseTable.empty()) {
      baseTable = T;
      baseInfo = C.info;
    }
    const std::string master = MasterOf(C.fieldInfo);
    const bool calc = IsCalcName(F);
    if (useFillSQL) {
      // The first column produces the complete select. Later ones contribute just their typed
      // letters.
      if (i == 0) FillFromSelection(C, S, ABlank);
    } else if ((T == baseTable && F == T + "_DESCR") || (T == "USR" && F == "USR_FULLNAME")) {
      // The requested sort entries go in before the description's own sort, so they take
      // precedence. Entries that are no stored field of this table are ignored.
      if (i == 0 && sortFields != nullptr)
        for (const RSortField& entry : *sortFields)
          if (schema::TTableFieldInfo* sort = C.info->GetFieldInfo(entry.Field))
            S.AddSQLSortField(T, sort->FieldName(), entry.SortOrder);
      AddTableOnce(S, T, F);
      // The ID goes first. A request for JOB_DESCR and JOB_CODE gives JOB_ID, JOB_DESCR and
      // JOB_CODE, in line with columnList and with the i + 1 positions used by AddValueMatch.
      S.AddSQLField(T, T + "_ID", T + "_ID");
      S.AddSQLField(T, F, F1);
      S.AddSQLSortField("", F1);
      // Joined, so that an earlier column's typed letters still count.
      S.SetCondition(
          TGetDbData::AppendWhereCaluses(S.Condition(), SelectableCondition(C, F1, ABlank)));
    } else if (n >= 2) {
      // With several columns a further one just joins the select list; the filter for blank values
      // comes from the description column.
      if (!IsFieldAdded(S, F1)) {
        AddTableOnce(S, T, F);
        S.AddSQLField(T, F, F1);
      }
    } else {
      S.AddSQLTable(T, T, false, "", true);
      S.AddSQLField(T, F, F1);
      if (!master.empty()) {
        const std::string D = g.GetMasterTblFieldName(master);
        S.AddSQLTable(master, master, false, "", true);
        S.AddSQLField(master, D, D);
        // A row with an empty link has no master record, so an inner join would drop the very rows
        // the blank object looks for. The main object wants linked rows alone and can use the
        // inner join.
        S.AddSQLJoin(T, F, master, master + "_ID", ABlank ? sql::sjLeftOuter : sql::sjInner);
        S.AddSQLSortField(master, D);
      }
      S.AddSQLSortField(calc ? "" : T, F1);
      S.SetCondition(SelectableCondition(C, F1, ABlank));
      // Groups the rows so that a value shared by many records is offered once.
      S.SetSortType(sql::ssGroup);
    }
    // Must stay last: it looks at the fields added above and extends a condition that an earlier
    // place would see overwritten by SetCondition.
    if (!C.value.empty()) AddValueMatch(C, i, S, n, ABlank);
  }

  // Picks the SQL expression that stands for the column as the user sees it, then adds a "starts
  // with" test on it. For a link this is the master's description and not the stored id.
  void AddValueMatch(const IncColumn& C, int32_t i, sql::Tq3SQL& S, int32_t n, bool ABlank) {
    const std::string& F = C.field;
    const std::string master = MasterOf(C.fieldInfo);
    // The ID is expected at position 0, so column i is looked for at i + 1. A query with one
    // column has no such field and takes the fallbacks below.
    const bool hasNext = i + 1 < S.FieldCount();
    std::string E;
    if (!master.empty()) {
      const std::string D = g.GetMasterTblFieldName(master);
      if (IsFieldAdded(S, D)) {
        E = D;
      } else {
        // The query doesn't read the description, so it is fetched per row. The master table gets
        // the link column's name as its alias, while the unqualified name in the comparison means
        // the outer row's column.
        E = "(select " + F + "." + D + " from " + master + " " + F + " where " + F + " = " + F +
            "." + master + "_ID)";
      }
    } else if (IsCalcName(F)) {
      E = "#FNFLD(" +
          (n < 2 || !hasNext ? DisplayAlias(F)
                             : ReplaceParentheses(S.GetField(static_cast<uint16_t>(i + 1)).Alias)) +
          ")";
    } else if (hasNext && core::SameText(S.GetField(static_cast<uint16_t>(i + 1)).Field, F)) {
      E = S.GetField(static_cast<uint16_t>(i + 1)).Table + "." + F;
    } else {
      E = F;
    }
    // LIKE on a null is unknown and would drop the blank row even where the typed text fits. A
    // link gets the text substitute, although its column is a number, because the expression is
    // the master's description. A typed "a" becomes "a%" and still rules the blank row out.
    if (ABlank && C.fieldInfo->AsTableField() != nullptr) {
      const core::TFieldType type = C.fieldInfo->FieldType();
      if (type == core::ftString || !master.empty())
        E = "_NULLVAL(" + E + ", ' ')";
      else if (type == core::ftSmallint || type == core::ftInteger || type == core::ftFloat ||
               type == core::ftLargeint)
        E = "_NULLVAL(" + E + ", 0)";
    }
    // Both sides are put in upper case, so letter case does not matter. The percent sign is part
    // of the bound text: "ab" is sent as "ab%".
    S.SetCondition(TGetDbData::AppendWhereCaluses(S.Condition(), "(_UPPER(" + E + ") Like _UPPER(" +
                                                     TGetDbData::StringParam(S, C.value + "%") +
                                                     "))"));
  }

  // What a result column's text needs, worked out once per query rather
  // than for every row: its field in the base table and, for a stored link
  // whose master's description the query does not read, that master.
  struct ColumnPlan {
    schema::TFieldInfo* info = nullptr;
    std::string masterToName;
    bool isBaseId = false;
  };

  // Works by position, so it depends on the select lists that AddColumn builds. Columns beyond the
  // request's list, which a generated selection may add, are planned by their own names.
  std::vector<ColumnPlan> PlanColumns(schema::TQ3DataSet& ADs) {
    const int32_t columns = ADs.FieldCount();
    std::vector<ColumnPlan> plans(static_cast<size_t>(columns));
    const std::string baseId = baseTable + "_ID";
    for (int32_t c = 0; c < columns; ++c) {
      // A one-column result has no ID, so its column 0 belongs to entry 1 of the list. With more
      // columns, result column 0 is the ID and the positions are equal.
      const size_t entry = static_cast<size_t>(columns == 1 ? c + 1 : c);
      const ListedColumn* listed = entry < columnList.size() ? &columnList[entry] : nullptr;
      const std::string& name = listed != nullptr ? listed->name : ADs.Fields(c).FieldName();
      ColumnPlan& plan = plans[static_cast<size_t>(c)];
      // A stored field of the base table is the entry ReadColumn found for
      // that very name; anything else (the ID, a calculated column named
      // with its prefix and parameters) is looked up by its name.
      if (listed != nullptr && listed->field != nullptr && listed->table == baseInfo &&
          !IsCalcName(name))
        plan.info = listed->field;
      else
        plan.info = baseInfo != nullptr ? baseInfo->GetFieldOrFunctionField(name, false) : nullptr;
      const std::string master = MasterOf(plan.info);
      // A master is noted just when its description is missing from the result, because each value
      // then costs a look-up by id.
      if (!master.empty() && ADs.FindField(g.GetMasterTblFieldName(master)) == nullptr)
        plan.masterToName = master;
      plan.isBaseId = name == baseId;
    }
    return plans;
  }

  // Writes the rows of the open query; the number of rows written.
  int32_t WriteRows(sql::Tq3Query& AQuery, TValueRowWriter& ARows, bool ABlank) {
    schema::TQ3DataSet& ds = TGetDbData::QueryDataset(AQuery);
    const int32_t columns = ds.FieldCount();
    const std::vector<ColumnPlan> plans = PlanColumns(ds);
    // Has to equal the number of values added below. A blank row of a one-column query has three:
    // the -1, the text and the isblank mark.
    const size_t values = static_cast<size_t>(columns) + (columns == 1 ? 1 : 0) + (ABlank ? 1 : 0);
    // Both buffers live outside the loop, so they can be reused and still hold the text while
    // AddText reads it.
    std::string formatted;
    schema::TField::TDigits digits;
    int32_t written = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      ARows.StartRow("row", values);
      // Takes the place of the ID, so that the first "col" is an id in one-column results too;
      // GetFixedIncData writes the same value.
      if (columns == 1) ARows.AddInteger("col", -1);
      for (int32_t c = 0; c < columns; ++c)
        ARows.AddText("col", ColumnText(ds.Fields(c), plans[static_cast<size_t>(c)], formatted,
                                        digits));
      if (ABlank) ARows.AddText("isblank", "true");
      ARows.EndRow();
      ++written;
    }
    return written;
  }

  // The column's text; it lies in the row's block, in `digits` or in
  // `formatted`, and holds until the next value is asked for.
  std::string_view ColumnText(schema::TField& AValue, const ColumnPlan& APlan,
                              std::string& formatted, schema::TField::TDigits& digits) {
    std::string_view text;
    // Texts and integers format as their own text (floats are the only
    // values the editing form writes otherwise), so where such a value lies
    // in the row's block it is written from there.
    if (!APlan.masterToName.empty() || !AValue.TextInPlace(text, digits)) {
      formatted = FormattedText(AValue, APlan);
      text = formatted;
    }
    // Readers of the ID column get a number even when it is null, as in a blank row.
    if (APlan.isBaseId && text.empty()) text = "0";
    return text;
  }

  // Called for values that can't be written from the row's block. A null or 0 link gives an empty
  // text.
  std::string FormattedText(schema::TField& AValue, const ColumnPlan& APlan) {
    std::string text;
    if (!APlan.masterToName.empty()) {
      const int32_t id = AValue.IsNull() ? 0 : AValue.AsInteger();
      if (id != 0) {
        text = g.GetNameFromID(APlan.masterToName, id);
        // If no name is found, the id itself is shown, so the row does not look blank.
        if (text.empty()) text = AValue.AsString();
      }
    } else if (settings.formatFloats) {
      text = formatter.FormatField(AValue, APlan.info, true, g.FDateFormat);
    } else {
      text = AValue.AsString();
    }
    return text;
  }
};

}  // namespace

// Built on the first call and shared by all gateways from then on. Initialisation of a local
// static happens once even with several threads, and the object is const afterwards.
const TKvpNumberFormatterManager& TGetDbData::DefaultFormatter() {
  static const TKvpNumberFormatterManager manager(
      std::make_unique<core::TNumberFormat>("KVPDefaultFloat", 7, true, ""),
      std::make_unique<core::TNumberFormat>("KVPDefaultInteger", 7, true, ""));
  return manager;
}

std::string TGetDbData::GetIncData(
    const std::string& AXmlQuery, const std::string& AQueryField, const std::string& AQuerySel,
    core::TDateTime AStartDate, core::TDateTime AEndDate, bool AUseFillSQL, bool AUseSelQuery,
    bool AUseFixedList, const std::string& AIsSelectableCalcField, const std::string& ATargetTable,
    const std::string& ATargetField, bool ADepandancyEnabled, const std::string& ADrivingFieldsXml,
    const std::string& ABaseTable, const std::vector<RSortField>& ASortFieldsList,
    bool AApplyResultLimit, bool AAllowBlanks, const std::string& AOutputFormat, bool ADoCount) {
  Require();
  // The shared pointer keeps the parsed request alive for the whole call, whatever happens to the
  // gateway's store of requests meanwhile.
  const std::shared_ptr<const TIncRequest> request = FIncRequests.Get(AXmlQuery);
  if (!request->isQuery) return {};

  IncLookup look(*this, ReadIncSettings());
  if (!ABaseTable.empty()) {
    look.baseInfo = &RequireTable(ABaseTable);
    look.baseTable = look.baseInfo->TableName();
  }
  look.queryField = AQueryField;
  look.useFillSQL = AUseFillSQL;
  look.useSelQuery = AUseSelQuery;
  look.isSelectableField = AIsSelectableCalcField;
  look.sortFields = &ASortFieldsList;
  // The server setting and the request both have to allow it.
  look.dependency = look.settings.useDependency && ADepandancyEnabled;
  if (look.dependency)
    look.depInfo = std::make_unique<TKovDataDependantInfo>(this, ATargetTable, ATargetField,
                                                           ADrivingFieldsXml);

  std::vector<IncColumn> columns;
  for (const TIncRequestColumn& requested : request->columns) {
    columns.push_back(look.ReadColumn(requested));
    const IncColumn& read = columns.back();
    // Added once, ahead of the first column, and without a field entry, so PlanColumns looks the
    // ID up by name.
    if (look.columnList.empty()) look.columnList.push_back({read.table + "_ID", read.info, nullptr});
    look.columnList.push_back({read.field, read.info, read.fieldInfo});
    // A fixed list is answered from the first column, and the remaining ones are not even checked.
    // The answer is XML whatever AOutputFormat says, and the base table, selection and date
    // arguments play no part.
    if (AUseFixedList)
      return GetFixedIncData(this, columns[0].table, columns[0].field, columns[0].value,
                             look.settings.maxDDQuery, look.depInfo.get());
  }

  std::unique_ptr<sql::Tq3SQL> main = FDatabase->GetSQLObject();
  // A null pointer marks an object that was not asked for; the steps below test for it.
  std::unique_ptr<sql::Tq3SQL> blank = AAllowBlanks ? FDatabase->GetSQLObject() : nullptr;
  std::unique_ptr<sql::Tq3SQL> count = ADoCount ? FDatabase->GetSQLObject() : nullptr;
  const int32_t n = static_cast<int32_t>(columns.size());
  std::string countField;
  for (int32_t i = 0; i < n; ++i) {
    if (blank) look.AddColumn(columns[i], i, *blank, n, true);
    look.AddColumn(columns[i], i, *main, n, false);
    if (count) look.AddColumn(columns[i], i, *count, n, false);
    if (i == 0) countField = columns[i].field;
  }
  // One row is enough to tell that blank values exist.
  if (blank) blank->SetMaxRows(1);
  // The limit is not set on the count object, so the reported number can be larger than the rows
  // sent.
  if (AApplyResultLimit) main->SetMaxRows(look.settings.maxDDQuery);
  for (sql::Tq3SQL* s : {main.get(), blank.get(), count.get()}) {
    if (s == nullptr) continue;
    // Added to all three objects, so that the blank row and the count obey the same selection as
    // the listed rows.
    s->SetCondition(TGetDbData::AppendWhereCaluses(s->Condition(), AQuerySel));
    // Zero means no date, and a period is set just when both ends are given.
    if (AStartDate != 0 && AEndDate != 0) {
      s->SetStartDate(AStartDate);
      s->SetEndDate(AEndDate);
    }
  }

  // Checked before a query runs, so an unknown format costs no database work.
  std::unique_ptr<IStructuredOutputter> out = GetStructuredOutputterForFormat(AOutputFormat);
  if (!out) throw Exception("The output format \"" + AOutputFormat + "\" is not known");
  RNode result = out->GetCollectionNode("result", {});
  TValueRowWriter rows(*out, result);
  std::unique_ptr<sql::Tq3Query> query = FDatabase->GetQuery();
  sql::TQueryReturn giveBack(query);
  try {
    int32_t blankCount = 0;
    // Run first so that the blank choice stands at the top of the list. The query is closed after
    // each run because the next object reuses it.
    if (blank) {
      query->GenerateSQLFromSqlObject(*blank);
      query->Open();
      blankCount = look.WriteRows(*query, rows, true);
      query->Close();
    }
    query->GenerateSQLFromSqlObject(*main);
    query->Open();
    look.WriteRows(*query, rows, false);
    query->Close();
    // The row writer works on the same result node, so it is finished before the count is appended
    // there directly.
    rows.Finish();
    if (count) {
      // The count keeps the tables, joins and conditions but sheds order, grouping and columns.
      // With the grouping left in, the query would return one number per value instead of a total.
      count->ClearSortFields();
      count->SetSortType(sql::ssNone);
      count->ClearFields();
      const std::string aggregate = "count(distinct " + countField + ")";
      count->AddSQLField("", aggregate, aggregate);
      query->GenerateSQLFromSqlObject(*count);
      query->Open();
      schema::TQ3DataSet& ds = QueryDataset(*query);
      ds.First();
      int32_t number = 0;
      // A count that can't be read as an integer becomes 0, so the rows already gathered are still
      // delivered.
      try {
        if (!ds.Eof() && ds.FieldCount() > 0) number = ds.Fields(0).AsInteger();
      } catch (const std::exception&) {
        number = 0;
      }
      query->Close();
      // The distinct count covers non-blank values, so the blank row is added: 37 values and one
      // blank row give 38.
      result.Children.push_back(
          out->GetValueNode("numberofrows", std::to_string(number + blankCount), "String"));
    }
  } catch (const std::exception& e) {
    RaiseWithExpMessage(e);
  }
  out->AddNode(std::move(result));
  return out->GetData(true);
}

// Lists a field's predefined values. A null gateway, an unknown table or field and a field the
// user may not read all give a result without rows instead of an error.
std::string TGetDbData::GetFixedIncData(TGetDbData* ADatabase, const std::string& ATable,
                                        const std::string& AField, const std::string& AQuery,
                                        int32_t AMaxResults,
                                        const TKovDataDependantInfo* ADataDepInfo) {
  std::unique_ptr<IStructuredOutputter> out = GetStructuredOutputterForFormat("xml");
  RNode result = out->GetCollectionNode("result", {});
  schema::TTableInfo* table = ADatabase != nullptr ? ADatabase->GetTableInfo(ATable) : nullptr;
  const std::string name = AField.rfind(kCalcPrefix, 0) == 0
                               ? AField.substr(std::char_traits<char>::length(kCalcPrefix))
                               : AField;
  schema::TFieldInfo* field = table != nullptr ? table->GetFieldOrFunctionField(name, false) : nullptr;
  if (field != nullptr && field->GetFieldSecurity().Contains(core::scRead)) {
    std::unique_ptr<core::TStringList> values;
    schema::TTableFieldInfo* stored = field->AsTableField();
    // The defaults of such a field are not listed in the schema but gathered from the values
    // already stored in the table, grouped so that each comes once.
    if (stored != nullptr && stored->CCDefaultType() == schema::ccd_autoGen) {
      values = std::make_unique<core::TStringList>();
      const std::string T = table->TableName();
      std::unique_ptr<sql::Tq3SQL> object = ADatabase->Require().GetSQLObject();
      object->SetSortType(sql::ssGroup);
      object->AddSQLTable(T, T, true, "", true);
      object->AddSQLField(T, stored->FieldName(), stored->FieldName());
      // The pattern fits any text but not null, so this drops the rows without a value.
      std::string condition = "UPPER(" + T + "." + stored->FieldName() + ") like '%'";
      // The function is called just for tables that define it; the others have no such notion and
      // list all their values.
      if (table->GetFieldOrFunctionField("IsSelectable", false) != nullptr)
        condition = "( " + condition + " ) AND ( _FN(IsSelectable," + T + "," + T + ")='Y' )";
      object->SetCondition(condition);
      object->AddSQLSortField(T, stored->FieldName());
      std::unique_ptr<sql::Tq3Query> query = ADatabase->OpenQuery(*object, true);
      sql::TQueryReturn giveBack(query);
      schema::TQ3DataSet& ds = QueryDataset(*query);
      for (; !ds.Eof(); ds.Next()) {
        const std::string text = ds.Fields(0).AsString();
        if (!text.empty()) values->Add(text);
      }
    } else if (stored != nullptr && ADataDepInfo != nullptr) {
      // May leave the list null, which is why the loop below tests it.
      stored->GetFilteredDefaultsList(values, [ADataDepInfo](const std::string& AName) {
        return ADataDepInfo->GetDrivingValueForField(AName);
      });
    } else {
      values = std::make_unique<core::TStringList>();
      values->AddStrings(field->DefaultValues());
    }
    // The trimmed text just decides whether anything was typed, so blanks alone list everything.
    // The comparison itself uses AQuery as it came.
    const std::string typed(core::Trim(AQuery));
    int32_t written = 0;
    // The limit counts rows written, not entries looked at. With a limit of 2 and "b" typed, the
    // entries a, b1, b2, b3 give b1 and b2.
    for (int32_t i = 0; values && i < values->Count() && written < AMaxResults; ++i) {
      const std::string& entry = (*values)[i];
      if (!typed.empty() && !core::StartsWithNoCase(entry, AQuery)) continue;
      // An entry of nothing but blanks is sent as an empty text and marked isblank below, as
      // GetIncData marks its blank row.
      const std::string text = core::Trim(entry).empty() ? std::string() : entry;
      RNode row = out->GetCollectionNode("row", {out->GetValueNode("col", -1, "Integer"),
                                                 out->GetValueNode("col", text, "String")});
      if (text.empty()) row.Children.push_back(out->GetValueNode("isblank", "true", "String"));
      result.Children.push_back(std::move(row));
      ++written;
    }
  }
  out->AddNode(std::move(result));
  return out->GetData(true);
}

}  // namespace kov::gateway
