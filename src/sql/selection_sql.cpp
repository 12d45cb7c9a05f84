/*
 * Builds the select list, joins and sort order from which a user picks a record, working from
 * table metadata and writing into a Tq3SQL object owned by the caller. FillSelectionSQL runs a
 * short-lived SelectionFiller, which clears the object, adds the table and its ID column, and then
 * takes either the configured drop-down columns or built-in defaults. Both FillDrivenLinkSQL
 * overloads wrap their callback in a variant and share FillDrivenLink, which must run that
 * selection first because it clears the object, and then adds conditions on calculated fields.
 * getDrivingFields walks the same calculated fields but only gathers driver names and touches no
 * SQL.
 */
#include "sql/selection_sql.h"

#include <variant>
#include <vector>

#include "core/log/core_log.h"
#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "schema/debug_output.h"
#include "schema/fields/field_link.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "schema/text_compare.h"
#include "schema/view_selection.h"

namespace kov::sql {

namespace {

using schema::SameText;

// A drop-down path that names a calculated field starts with this.
constexpr std::string_view kCalcFnPrefix = "Q3Calcfn_";

// The length test comes first so that a path shorter than the prefix is refused at once. The
// comparison is case-sensitive. Callers cut the prefix off by its length, so "Q3Calcfn_CurrGrade"
// leads to a lookup of "CurrGrade".
bool IsCalcPath(const std::string& path) {
  return path.size() >= kCalcFnPrefix.size() &&
         path.compare(0, kCalcFnPrefix.size(), kCalcFnPrefix) == 0;
}

// Brackets cannot stand in a column alias.
std::string GetValidCalcfieldAlias(std::string alias) {
  // Each bracket becomes one underscore and the length stays the same: "Grade (now)" turns into
  // "Grade _now_".
  for (char& c : alias)
    if (c == '(' || c == ')') c = '_';
  return alias;
}

// Holds references to the table and the SQL object, and a plain pointer to the replacements, so it
// must not outlive the call that made it. The table name is kept as its own copy and also serves
// as the alias of the main table.
class SelectionFiller {
 public:
  SelectionFiller(schema::TTableInfo& table, Tq3SQL& sql, const core::TStringList* replacements)
      : table_(table), sql_(sql), name_(table.TableName()), replacements_(replacements) {}

  void Fill(const std::string& FilterName, bool AddInViewSelection,
            bool IncludeDateSensitivefields) {
    // Stays empty when neither a view selection nor a filter is asked for. It is handed over as
    // the condition of the main table, not as the condition of the whole statement.
    std::string condition;
    if (AddInViewSelection) condition = schema::GetTableViewSelection(name_);
    if (!FilterName.empty())
      condition = core::SQLAnd(condition, schema::GetSelectionForFilter(FilterName));
    // Has to come before anything is added, since it empties the table, field, join and sort
    // lists.
    sql_.Clear();
    sql_.AddSQLTable(name_, name_, false, condition, false);
    const std::string& id = table_.IDFieldName();
    // The ID column is always the first column and is always aliased "ID", whatever the real field
    // is called. A table that reports no ID field gets a name built from its own: JOB would give
    // JOB_ID.
    Column(name_, id.empty() ? name_ + "_ID" : id, "ID", 0);
    if (table_.DropDownFieldList().empty())
      DefaultColumns();
    else
      DropDownColumns(IncludeDateSensitivefields);
  }

 private:
  void Column(const std::string& table, const std::string& field, const std::string& alias,
              int32_t width) {
    sql_.AddSQLField(table, field, alias, 0, 0, std::string(), false, width);
  }

  std::string GetReplacementFieldName(const std::string& fldName) const {
    // A null list, a missing name and an entry with an empty value all fall back to the original
    // field, so a replacement can never blank out a column.
    if (!replacements_ || replacements_->IndexOfName(fldName) < 0) return fldName;
    const std::string value = replacements_->Values(fldName);
    return value.empty() ? fldName : value;
  }

  void DropDownColumns(bool includeDateSensitive) {
    // Lives for one pass over the drop-down list. The position of a link in it is the number in
    // its table alias, so entries may only be appended.
    std::vector<std::string> links;
    for (const auto& dropDown : table_.DropDownFieldList()) {
      const std::string& path = dropDown->FieldPath;
      // Only the first dot splits the path: "A.B" reads column B through link A, while "A.B.C"
      // would ask link A for a column "B.C".
      const size_t dot = path.find('.');
      if (dot != std::string::npos) {
        LinkedColumn(links, path.substr(0, dot), path.substr(dot + 1), *dropDown);
        continue;
      }
      // Replacement happens before the prefix test, so a plain column can be swapped for a
      // calculated one and the other way round.
      const std::string field = GetReplacementFieldName(path);
      if (!IsCalcPath(field)) {
        Column(name_, field, dropDown->DisplayName, dropDown->DefaultWidth);
        sql_.AddSQLSortField(name_, field, q3oAsc);
        continue;
      }
      schema::TTableFunctionFieldInfo* calc =
          table_.GetFunctionFieldInfo(field.substr(kCalcFnPrefix.size()));
      // An unknown calculated field is dropped without a log entry, unlike an unknown link. A
      // date-sensitive one is dropped unless the caller asked for it.
      if (!calc || (calc->DateSensitive() && !includeDateSensitive)) continue;
      const std::string alias = GetValidCalcfieldAlias(dropDown->DisplayName);
      Column(name_, field, alias, dropDown->DefaultWidth);
      // A calculated column is sorted by its alias, with no table name, so the cleaned alias has
      // to be the same text that was given to Column above.
      sql_.AddSQLSortField(std::string(), alias, q3oAsc);
    }
  }

  // A column of a linked table: each link is joined once, as "tbl" + its
  // position among the links met.
  void LinkedColumn(std::vector<std::string>& links, const std::string& linkName,
                    const std::string& column, const schema::TDropDownField& dropDown) {
    size_t k = 0;
    while (k < links.size() && !SameText(links[k], linkName)) ++k;
    // Reaching the end means the link is new, and k is already the number it will get. For links
    // A, B, A the aliases are tbl0, tbl1 and tbl0 again, with two joins in all.
    if (k == links.size()) {
      schema::TTableFieldInfo* driving = nullptr;
      // The driving field comes back through the second argument. It starts as null, so a lookup
      // that leaves it unset is caught by the test below.
      schema::TFieldLink* link = table_.GetLinkAndDrivingField(linkName, driving);
      if (!link || !driving) {
        // Its column would name a table the statement does not have.
        core::log().write("The drop-down column " + dropDown.FieldPath + " of table " + name_ +
                          " names no link of the table and is left out");
        // Returning before the push keeps the failed link out of the list, so numbering has no
        // gaps. A later column through the same link is looked up and logged again.
        return;
      }
      links.push_back(linkName);
      const std::string alias = "tbl" + std::to_string(k);
      sql_.AddSQLTable(link->LinkTable(), alias);
      // An outer join keeps records whose link is empty in the list; their linked columns are then
      // null.
      sql_.AddSQLJoin(name_, driving->FieldName(), alias, link->LinkField(), sjLeftOuter);
    }
    const std::string alias = "tbl" + std::to_string(k);
    // The replacement is looked up by the column part alone, without the link name, so one entry
    // applies to that column name under every link and on the main table.
    const std::string field = GetReplacementFieldName(column);
    Column(alias, field, dropDown.DisplayName, dropDown.DefaultWidth);
    sql_.AddSQLSortField(alias, field, q3oAsc);
  }

  // The stored or calculated field of this or another table of the schema;
  // a calculated-field column is found by the name after its prefix.
  schema::TFieldInfo* GetField(const std::string& tblName, const std::string& fldName) const {
    // The filler's own table is used directly. Any other name needs the owning structure, and
    // without one the result is null, which callers take as "leave this column out".
    schema::TTableInfo* table = &table_;
    if (!SameText(tblName, name_)) {
      schema::TTableStructure* structure = table_.OwningStructure();
      table = structure ? structure->GetTableInfo(tblName) : nullptr;
    }
    if (!table) return nullptr;
    if (IsCalcPath(fldName))
      return table->GetFunctionFieldInfo(fldName.substr(kCalcFnPrefix.size()));
    return table->GetFieldOrFunctionField(fldName);
  }

  // Adds the column when the schema has it, aliased by its description when
  // that says more than its name.
  bool SafeAddSQLField(const std::string& tblName, const std::string& fldName,
                       const std::string& fldAlias) {
    // Doubles as the existence test: a default column that this schema lacks is skipped and the
    // result is false, so the defaults below can name fields freely.
    schema::TFieldInfo* field = GetField(tblName, fldName);
    if (!field) return false;
    const std::string description = field->GetFieldDescription();
    Column(tblName, fldName,
           !description.empty() && !SameText(description, fldName) ? description : fldAlias, 0);
    return true;
  }

  // Makes the same existence test as SafeAddSQLField, so the sort order never names a field the
  // schema does not know.
  bool SafeAddSQLSortField(const std::string& tblName, const std::string& fldName) {
    if (!GetField(tblName, fldName)) return false;
    sql_.AddSQLSortField(tblName, fldName, q3oAsc);
    return true;
  }

  void DefaultColumns() {
    // The upper-case copy is only for choosing the branch; the SQL mostly keeps the table name as
    // the schema spells it.
    const std::string upper = schema::UpperCase(name_);
    if (upper == "RES") {
      SafeAddSQLField(name_, "RES_DESCR", "Name");
      SafeAddSQLField(name_, "RES_OFFICE", "Office");
      SafeAddSQLField(name_, "Q3Calcfn_CurrGrade", "Grade");
      SafeAddSQLSortField(name_, "RES_DESCR");
    } else if (upper == "JOB") {
      // The client table is joined under the same lookup that GetField later uses for CLT_DESCR,
      // so the column appears only when the join does. The join is an inner one, so jobs without a
      // matching client are not listed.
      schema::TTableStructure* structure = table_.OwningStructure();
      if (structure && structure->GetTableInfo("CLT")) {
        sql_.AddSQLTable("CLT", "CLT");
        sql_.AddSQLJoin(name_, "JOB_CLT_ID", "CLT", "CLT_ID", sjInner);
      }
      SafeAddSQLField(name_, "JOB_DESCR", "Name");
      SafeAddSQLField(name_, "JOB_CODE", "Job Code");
      SafeAddSQLField("CLT", "CLT_DESCR", "Client");
      SafeAddSQLSortField(name_, "JOB_DESCR");
    } else if (upper == "JAS" || upper == "CMP") {
      SafeAddSQLField(name_, upper + "_DESCR", "Name");
      SafeAddSQLSortField(name_, upper + "_DESCR");
    } else if (upper == "USR") {
      SafeAddSQLField(name_, "USR_FULLNAME", "Name");
      SafeAddSQLSortField(name_, "USR_FULLNAME");
    } else if (upper == "CLT") {
      SafeAddSQLField(name_, "CLT_DESCR", "Name");
      SafeAddSQLField(name_, "CLT_CODE", "Code");
      SafeAddSQLSortField(name_, "CLT_DESCR");
    } else if (table_.GetFieldInfo(name_ + "_DESCR")) {
      SafeAddSQLField(name_, name_ + "_DESCR", "Name");
      SafeAddSQLSortField(name_, name_ + "_DESCR");
    } else {
      // Last resort for a table with no known layout: the remaining fields are all shown and
      // sorted in field order. The ID field is skipped because Fill has already added it, and so
      // is a field with "_CHANGE_COUNT" anywhere in its name.
      for (int32_t i = 0; i < table_.FieldCount(); ++i) {
        schema::TTableFieldInfo& field = *table_.Field(i);
        const std::string& fieldName = field.FieldName();
        if (SameText(fieldName, table_.IDFieldName()) ||
            fieldName.find("_CHANGE_COUNT") != std::string::npos)
          continue;
        Column(name_, fieldName, field.GetFieldDescription(), 0);
        sql_.AddSQLSortField(name_, fieldName, q3oAsc);
      }
    }
  }

  schema::TTableInfo& table_;
  Tq3SQL& sql_;
  const std::string name_;
  const core::TStringList* replacements_;
};

bool DrivenBy(schema::TTableFunctionFieldInfo& calc, const std::string& FromTable,
              const std::string& FromTableField) {
  return SameText(calc.DetailTable(), FromTable) &&
         SameText(calc.DetailLinkField(), FromTableField);
}

using AnyCallBack = std::variant<TVariableConditionCallBack, TVariantConditionCallBack>;

// Shared body of both overloads. The alternative held by callBack decides which macros are written
// and which callback is stored, and those two must agree. When no calculated field matches,
// neither the variable condition nor a callback is set here.
void FillDrivenLink(schema::TTableInfo& Table, Tq3SQL& SQL, const std::string& FromTable,
                    const std::string& FromTableField, const AnyCallBack& callBack,
                    const std::string& FilterName, core::TStringList* DRIVERFIELDS,
                    const std::string& IncludeFlag, const core::TStringList* ReplacementFields) {
  const bool textCallBack = callBack.index() == 0;
  schema::Q3DSBreakableOutputDebugString("FillDrivenLinkSQL " + FromTableField);
  // Date-sensitive calculated fields are refused as columns here, yet the loop below can still use
  // them as conditions.
  FillSelectionSQL(Table, SQL, FilterName, true, false, ReplacementFields);
  const std::string& name = Table.TableName();
  for (int32_t i = 0; i < Table.FunctionFieldsList().Count(); ++i) {
    schema::TTableFunctionFieldInfo* calc = Table.FunctionField(i);
    if (!calc || !DrivenBy(*calc, FromTable, FromTableField)) continue;
    if (!IncludeFlag.empty() && !calc->ContainsFlag(IncludeFlag)) continue;
    schema::Q3DSBreakableOutputDebugString("FillDrivenLinkSQL Calcfield found " +
                                           calc->FieldName());
    const int32_t count = calc->FunctionParameters().Count();
    if (textCallBack)
      schema::Q3DSBreakableOutputDebugString("FillDrivenLinkSQL FunctionParameters.Count = " +
                                             std::to_string(count));
    std::string parameters;
    for (int32_t p = 0; p < count; ++p) {
      const schema::TFunctionParameter* parameter = calc->FunctionParameter(p);
      if (!parameter) continue;
      const std::string& driver = parameter->DetailDriverField();
      if (DRIVERFIELDS) DRIVERFIELDS->Add(driver);
      if (!textCallBack) schema::Q3DSBreakableOutputDebugString("Detail Driver Field " + driver);
      // Tests the text built so far, not the index, because null parameters are skipped and the
      // first one written must still open the list. Drivers A and B give ",
      // _PARAMLIST(_EXPANDFIELD(A),_EXPANDFIELD(B))" once the bracket is closed below.
      parameters += (parameters.empty() ? ", _PARAMLIST(" : ",");
      parameters +=
          (textCallBack && parameter->IsStringParam() ? "_EXPANDSTRINGFIELD(" : "_EXPANDFIELD(") +
          driver + ")";
    }
    if (!parameters.empty()) parameters += ")";
    if (textCallBack) schema::Q3DSBreakableOutputDebugString("Parameters Output " + parameters);
    // Each matching field is and-joined to the condition already there, so an offered record has
    // to pass them all. For a field F of table JOB without parameters the text is "_FN(F,JOB,JOB)
    // = 'Y'".
    SQL.SetVariableCondition(core::SQLAnd(
        SQL.VariableCondition(),
        "_FN(" + calc->FieldName() + "," + name + "," + name + parameters + ") = 'Y'"));
    if (textCallBack)
      SQL.SetStringConditionCallback(std::get<0>(callBack));
    else
      SQL.SetVariantConditionCallback(std::get<1>(callBack));
  }
}

}  // namespace

void FillSelectionSQL(schema::TTableInfo& Table, Tq3SQL& SQL, const std::string& FilterName,
                      bool AddInViewSelection, bool IncludeDateSensitivefields,
                      const core::TStringList* ReplacementFields) {
  SelectionFiller(Table, SQL, ReplacementFields)
      .Fill(FilterName, AddInViewSelection, IncludeDateSensitivefields);
}

void FillDrivenLinkSQL(schema::TTableInfo& Table, Tq3SQL& SQL, const std::string& FromTable,
                       const std::string& FromTableField,
                       TVariableConditionCallBack DrivenLinkCallBack, const std::string& FilterName,
                       core::TStringList* DRIVERFIELDS, const std::string& IncludeFlag,
                       const core::TStringList* ReplacementFields) {
  // The alternative is picked by index, not by conversion, so the text callback always lands at
  // index 0, which is what FillDrivenLink tests for.
  FillDrivenLink(Table, SQL, FromTable, FromTableField,
                 AnyCallBack(std::in_place_index<0>, std::move(DrivenLinkCallBack)), FilterName,
                 DRIVERFIELDS, IncludeFlag, ReplacementFields);
}

void FillDrivenLinkSQL(schema::TTableInfo& Table, Tq3SQL& SQL, const std::string& FromTable,
                       const std::string& FromTableField,
                       TVariantConditionCallBack DrivenLinkCallBack, const std::string& FilterName,
                       core::TStringList* DRIVERFIELDS, const std::string& IncludeFlag,
                       const core::TStringList* ReplacementFields) {
  FillDrivenLink(Table, SQL, FromTable, FromTableField,
                 AnyCallBack(std::in_place_index<1>, std::move(DrivenLinkCallBack)), FilterName,
                 DRIVERFIELDS, IncludeFlag, ReplacementFields);
}

// Applies no flag filter, so it can name more drivers than FillDrivenLinkSQL collects when that is
// given an IncludeFlag.
void getDrivingFields(schema::TTableInfo& Table, const std::string& FromTable,
                      const std::string& FromTableField, core::TStringList& DRIVERFIELDS) {
  for (int32_t i = 0; i < Table.FunctionFieldsList().Count(); ++i) {
    schema::TTableFunctionFieldInfo* calc = Table.FunctionField(i);
    if (!calc || !DrivenBy(*calc, FromTable, FromTableField)) continue;
    for (int32_t p = 0; p < calc->FunctionParameters().Count(); ++p)
      if (const schema::TFunctionParameter* parameter = calc->FunctionParameter(p))
        DRIVERFIELDS.Add(parameter->DetailDriverField());
  }
}

}  // namespace kov::sql
