// Rewriting the caller's query into the one the server runs, and building
// the dataset's result columns.

#include "appclient/data/remote_query_dataset.h"
#include "core/db/params.h"
#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "database/session_functions.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/expressions/sql_assert.h"
#include "sql/sql_object.h"

namespace kov::appclient {

namespace {
// Rewrites the caller's SQL object into the one passed to the server and builds the dataset's
// columns in the same pass. Tables are entered in fTablesList before any field, because AddField
// decides from a table's entry whether a column is read through the record cache or travels in the
// row. Columns that travel are also listed in fFunctionFieldsList, whose order PassSql relies on
// when the server's reply gives their types and places. The dataset's columns_ owns the columns,
// and the other lists only point at them.
constexpr std::string_view kAliasedFieldMacro = "_ALIASEDFIELD(";

// Whether the text holds the macro in any letter case: most conditions and
// sort fields do not, and are then given back without an upper-case copy.
bool HoldsAliasedFieldMacro(std::string_view text) {
  // Each underscore is tried as the macro's start. In "MY_COL = _aliasedfield(X)" the one at 2
  // fails and the one at 9 matches.
  for (size_t at = text.find('_'); at != std::string_view::npos; at = text.find('_', at + 1))
    if (core::StartsWithNoCase(text.substr(at), kAliasedFieldMacro)) return true;
  return false;
}
}  // namespace

// The lists of plain pointers are emptied before columns_, which frees the columns they point at.
void TDistributedSQLQueryDS::ClearColumns() {
  fieldsList_.Items().clear();
  dataFieldsList_.Items().clear();
  fFunctionFieldsList.clear();
  columns_.clear();
}

// The pointers are listed before the move, which leaves column null. Rows are made with
// dataFieldsList_, so a column that holds no row data, such as a lookup, passes data as false.
void TDistributedSQLQueryDS::AddColumn(std::unique_ptr<schema::TFieldInfo> column, bool data) {
  fieldsList_.Add(column.get());
  if (data) dataFieldsList_.Add(column.get());
  columns_.push_back(std::move(column));
}

void TDistributedSQLQueryDS::BuildPassedSQL() {
  sql::Tq3SQL& from = *fSqlObject;
  sql::Tq3SQL& to = *fPassedSql;
  // The fields are added to the caller's own object, not to the copy, so that the field loops
  // below find them there.
  if (from.FieldCount() == 0) {
    for (uint16_t t = 0; t < from.TableCount(); ++t) {
      const sql::TSQLTable table = from.GetTable(t);
      from.addReadableFields(table.Name, table.Alias);
    }
  }

  // Counts the ID and change count fields at the front of the select list. SetUp and SetPrepared
  // hand the total to the server as the place where the function columns start.
  fNonFunctionFields = 0;
  // Runs on across the tables, so that two tables with date fields never share a parameter name.
  int32_t dateParameter = 0;
  fTablesList.clear();
  ClearColumns();
  to.Clear();
  to.Params() = core::TParams();
  to.SetAction(from.Action());
  to.SetSortType(from.SortType());
  to.SetStartDate(from.StartDate());
  to.SetEndDate(from.EndDate());
  to.SetFunctionParametersString(from.FunctionParametersString());
  to.SetFilterName(from.FilterName());
  to.SetFilterParams(from.FilterParams());
  std::string condition = from.Condition();
  // Joined in a local copy: the caller's condition stays as it was and does not grow with each
  // build.
  if (!from.VariableCondition().empty() && from.GetVariableConditionCallBack())
    condition = core::SQLAnd(condition, from.ProcessVariableCondition());
  to.SetCondition(condition);

  // Only the definitions are copied here. CopyParameterValues later pairs the two lists by index,
  // so the caller's parameters are created in their own order, ahead of the implied date ones.
  for (int32_t p = 0; p < from.Params().Count(); ++p) {
    const core::TParam& param = from.Params()[p];
    to.Params().CreateParam(param.DataType(), param.Name(), param.ParamType());
  }

  // Grouped rows are rows of no table: none of them is read through the
  // record cache, and every column travels in the rows.
  const bool grouped = from.AggregateFunctionCount() > 0 || from.SortType() == sql::ssGroup;
  int32_t cachedTables = 0;
  for (uint16_t q = 0; q < from.TableCount(); ++q) {
    const sql::TSQLTable t = from.GetTable(q);
    schema::TInternalTable* table = fDatabase->TableByName(t.Name);
    if (table == nullptr) continue;
    schema::TTableInfo& info = table->TableInfo();
    const std::string alias = t.Alias.empty() ? t.Name : t.Alias;
    schema::TTableFieldInfo* idField = info.GetIdFieldInfo();
    const bool cached = idField != nullptr && !t.BypassCache && !grouped;
    const std::string number = std::to_string(q);
    // These fields must go in before any select field, since the function columns are counted from
    // behind them. Two cached tables that both have change counts make fNonFunctionFields 4.
    if (cached) {
      to.AddSQLField(alias, idField->FieldName(), "T" + number + "_DQ_ID");
      ++fNonFunctionFields;
      if (info.HasChangeCount()) {
        to.AddSQLField(alias, t.Name + "_CHANGE_COUNT", "T" + number + "_DQ_CC");
        ++fNonFunctionFields;
      }
    }

    std::string tableCondition = t.TableCondition;
    if (from.EndDate() != 0) {
      const std::string prefix = t.Alias.empty() ? std::string() : t.Alias + ".";
      auto imply = [&](const std::string& field, const char* op, core::TDateTime value) {
        const std::string name = "ImpliedDtPrm" + std::to_string(dateParameter++);
        const std::string placed = to.AddParameterGetSQLToAdd(name, core::ftDateTime);
        to.Params().ParamByName(name).SetAsDateTime(value);
        if (!tableCondition.empty()) tableCondition += " and ";
        tableCondition += prefix + field + op + placed;
      };
      // The day after the end date is the bound, so the whole last day counts: with an end date of
      // 45000 a row starting at 45000.75 is below 45001 and stays in.
      if (!info.StartDateFieldName().empty())
        imply(info.StartDateFieldName(), " < ", from.EndDate() + 1);
      if (!info.EndDateFieldName().empty())
        imply(info.EndDateFieldName(), " >= ", from.StartDate());
    }

    auto entry = std::make_unique<TQueryTableInfo>();
    entry->TableAlias = alias;
    entry->Table = table;
    entry->AddingToCache = cached;
    // Numbers the cached tables only, matching the order in which AddRecords fills a row's
    // TableRecordsList. Of three tables whose middle one bypasses the cache, the indexes are 0, -1
    // and 1.
    entry->RecordIndex = cached ? cachedTables++ : -1;
    fTablesList.push_back(std::move(entry));
    to.AddSQLTable(t.Name, t.Alias, t.RequireRecord, tableCondition, false, std::string(),
                   t.TableParameters);
  }

  // AddField returns true when the cached record supplies the value. Only the other fields are
  // asked of the server, in the same order as their entries in fFunctionFieldsList.
  for (uint16_t f = 0; f < from.FieldCount(); ++f) {
    const sql::TSQLField field = from.GetField(f);
    if (!AddField(field.Table, field.Field, field.Alias)) to.AddField(field);
  }
  // An aggregate no select field names still gives a column: the server
  // renders it in the select list whether or not a field names it.
  for (uint16_t a = 0; a < from.AggregateFunctionCount(); ++a) {
    const std::string alias = from.GetAggregateFunction(a).Alias;
    bool named = false;
    for (uint16_t f = 0; f < from.FieldCount() && !named; ++f) {
      const sql::TSQLField field = from.GetField(f);
      // Only a field without a table can stand for the aggregate; a table's column that happens to
      // have the same alias does not.
      named = field.Table.empty() && core::SameText(field.Alias, alias);
    }
    if (named) continue;
    AddField(std::string(), alias, alias);
    to.AddSQLField(std::string(), alias, alias);
  }
  // Lookup columns come after the select fields: SetUp takes a lookup in first place as the sign
  // that there are no other columns, and then adds all fields.
  for (uint16_t l = 0; l < from.LookupFieldCount(); ++l) {
    const sql::TLookupField lookup = from.GetLookupField(l);
    auto column = std::make_unique<schema::TLookupFieldInfo>();
    column->SetFieldName(lookup.FieldName);
    column->DrivingField = lookup.DrivingField;
    column->LookupDrivingField = lookup.DSDrivingField;
    column->LookupField = lookup.DSLookupField;
    column->LookupDataset = lookup.Dataset;
    AddColumn(std::move(column), false);
  }
  for (uint16_t j = 0; j < from.JoinCount(); ++j) to.AddJoin(from.GetJoin(j));
  for (uint16_t h = 0; h < from.HistoryJoinCount(); ++h) to.AddHistoryJoin(from.GetHistoryJoin(h));

  fSortArray.clear();
  bool allMapped = false;
  // Client-side sorting is all or nothing. SortDS finds its columns by name, so each sort field
  // must match a select field, by alias when it names no table and otherwise by table and field.
  if (fClientSideSort) {
    for (uint16_t s = 0; s < from.SortFieldCount(); ++s) {
      const sql::TSQLOrderField sort = from.GetSortField(s);
      bool mapped = false;
      for (uint16_t f = 0; f < from.FieldCount() && !mapped; ++f) {
        const sql::TSQLField field = from.GetField(f);
        if ((sort.Table.empty() && sort.Field == field.Alias) ||
            (sort.Table == field.Table && sort.Field == field.Field)) {
          // A column without an alias goes by its field's name.
          fSortArray.emplace_back(field.Alias.empty() ? field.Field : field.Alias, sort.Order);
          mapped = true;
        }
      }
      // One unmatched field leaves fSortArray shorter than the sort list, so allMapped stays
      // false.
      if (!mapped) break;
    }
    allMapped = fSortArray.size() == from.SortFieldCount();
  }
  // Drops any partly filled array, so that SortDS does not sort again over the server's order.
  if (!(fClientSideSort && allMapped)) {
    fSortArray.clear();
    for (uint16_t s = 0; s < from.SortFieldCount(); ++s) {
      const sql::TSQLOrderField sort = from.GetSortField(s);
      std::string text = ExpandAliasedFieldForSort(sort.Field);
      if (!text.empty() && text.front() == ' ') text.erase(0, 1);
      to.AddSQLSortField(sort.Table, text, sort.Order);
    }
  }

  // The brackets keep a condition such as "a = 1 or b = 2" whole when something else is joined to
  // it.
  if (!to.Condition().empty())
    to.SetCondition("(" + ExpandAliasedFieldForCondition(to.Condition()) + ")");
  for (uint16_t a = 0; a < from.AggregateFunctionCount(); ++a)
    to.AddAggregateFunction(from.GetAggregateFunction(a));
  to.SetMaxRows(from.GetMaxRows());
  to.SetSecuritySet(from.SecuritySet());
  to.SetSecurityContext(from.SecurityContext());
  // Called last, when the tables, condition, security set and context it may draw on are all in
  // place.
  to.AddSecurityToSQLObject();
}

// Adds the result column for one field and tells the caller whether the server must still be asked
// for it: true means the cached record holds the value, false that it has to travel in the row.
bool TDistributedSQLQueryDS::AddField(const std::string& tableAlias, const std::string& fieldName,
                                      const std::string& columnAlias) {
  const std::string name = columnAlias.empty() ? fieldName : columnAlias;
  TQueryTableInfo* entry = nullptr;
  if (!tableAlias.empty()) {
    for (auto& candidate : fTablesList) {
      // The first match wins, so a table joined twice and named by its table name rather than its
      // alias resolves to its first entry.
      if (core::SameText(candidate->TableAlias, tableAlias) ||
          core::SameText(candidate->Table->TableInfo().TableName(), tableAlias)) {
        entry = candidate.get();
        break;
      }
    }
  }
  schema::TTableFieldInfo* stored = entry != nullptr && entry->AddingToCache
                                        ? entry->Table->TableInfo().GetFieldInfo(fieldName)
                                        : nullptr;
  // A name the table does not know gives null here and falls through to a function column, as do
  // expressions and fields of uncached tables.
  if (stored != nullptr) {
    auto column = std::make_unique<schema::TQueryFieldInfo>();
    column->SetFieldName(name);
    column->SetFieldType(stored->FieldType());
    column->SetSize(stored->RawSize());
    column->SetFieldDescription(stored->GetFieldDescription());
    column->SetTableNumber(entry->RecordIndex);
    column->SetTableFieldNumber(stored->FieldNumber());
    column->SetTableFieldInfo(stored);
    AddColumn(std::move(column), true);
    return true;
  }
  auto column = std::make_unique<schema::TQueryFunctionFieldInfo>();
  column->SetFieldName(name);
  column->SetFieldCalcString(tableAlias.empty() ? fieldName : tableAlias + "." + fieldName);
  // A stored column of a table read past the record cache travels in the
  // row too, but it shows that column: an edit may write it.
  if (entry != nullptr && !entry->AddingToCache)
    column->SetStoredColumn(entry->Table->TableInfo().GetFieldInfo(fieldName));
  // The position in this list is the column's index in the server's reply, from which PassSql sets
  // the type, size and number left unset here.
  fFunctionFieldsList.push_back(column.get());
  AddColumn(std::move(column), true);
  return false;
}

void TDistributedSQLQueryDS::AddAllFields() {
  for (auto& entry : fTablesList) {
    schema::TTableInfo& info = entry->Table->TableInfo();
    // A table under its own name keeps plain column names; under another alias they are prefixed,
    // so NAME of a table aliased C becomes C_NAME and cannot clash with another table's NAME.
    const bool plain = core::SameText(entry->TableAlias, info.TableName());
    for (schema::TFieldInfo* field : info.FieldsList().Items()) {
      const std::string& name = field->FieldName();
      if (core::UpperAscii(name).find("_CHANGE_COUNT") != std::string::npos) continue;
      if (!field->GetFieldSecurity().Contains(core::scRead)) continue;
      AddField(entry->TableAlias, name, plain ? name : entry->TableAlias + "_" + name);
    }
  }
}

std::string TDistributedSQLQueryDS::ExpandAliasedFieldForSort(const std::string& text) const {
  return ExpandAliasedField(text, false);
}

std::string TDistributedSQLQueryDS::ExpandAliasedFieldForCondition(const std::string& text) const {
  return ExpandAliasedField(text, true);
}

// Replaces each macro by the field behind the column alias. With field NAME of table C under the
// alias CustName, "_ALIASEDFIELD(CustName) = 1" becomes "C.NAME = 1" in a condition, while a sort
// gets the bare "NAME". The alias must match in letter case, though the macro's name need not.
std::string TDistributedSQLQueryDS::ExpandAliasedField(const std::string& text,
                                                       bool condition) const {
  if (!HoldsAliasedFieldMacro(text)) return text;
  std::string out;
  // Used only for finding the macro. Upper-casing ASCII letters keeps every offset, so positions
  // found here cut the original text, with its case intact.
  const std::string upper = core::UpperAscii(text);
  size_t pos = 0;
  for (;;) {
    const size_t at = upper.find(kAliasedFieldMacro, pos);
    if (at == std::string::npos) break;
    const size_t open = at + kAliasedFieldMacro.size();
    // The first closing bracket ends the argument, so an alias cannot contain one.
    const size_t close = text.find(')', open);
    const std::string argument =
        close == std::string::npos ? std::string() : text.substr(open, close - open);
    sql::SqlAssert(!argument.empty(), "ALIASEDFIELD needs a column alias");
    std::string replacement;
    for (uint16_t f = 0; f < fSqlObject->FieldCount(); ++f) {
      const sql::TSQLField field = fSqlObject->GetField(f);
      if (field.Alias != argument) continue;
      if (!condition) {
        replacement = field.Field;  // the last match counts
        continue;
      }
      // A calculated field has no table column to name, so its condition text is built from the
      // alias instead.
      replacement = core::UpperAscii(field.Field).find("Q3CALCFN_") != std::string::npos
                        ? database::FnFieldCondition(argument)
                        : field.Table + "." + field.Field;
      break;
    }
    out += text.substr(pos, at - pos) + replacement;
    pos = close + 1;
  }
  return out + text.substr(pos);
}

}  // namespace kov::appclient
