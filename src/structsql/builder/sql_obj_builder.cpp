/*
 * Turns the parts of a structured query into tables, joins, fields, sort entries and condition
 * text of the SQL object it is given. Table and field names are checked against the schema before
 * use, and compared values go through GetSQLValue, which binds them as parameters. Selections
 * leave their index under their alias, and later sort, group and condition entries look there to
 * choose between a column, an alias and a function call, so selections should come first. The
 * condition is one growing text, bracketed with the help of two parallel stacks: group words and
 * item counts.
 */
#include "structsql/builder/sql_obj_builder.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text/ascii_case.h"
#include "database/session.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

namespace {

// Decided by the class of the schema's field object; such a field is written as a function or an
// alias, not as a plain column.
bool IsCalculated(const schema::TFieldInfo* AField) {
  return dynamic_cast<const schema::TTableFunctionFieldInfo*>(AField) != nullptr;
}

bool IsMultivalue(const schema::TFieldInfo* AField) {
  return AField->MultiValueType() == schema::mv_Linked ||
         AField->MultiValueType() == schema::mv_History;
}

// The comparison operators a single value may be written with; the query's
// text reaches SQL only when it is one of them.
bool IsComparisonOperator(const std::string& AOperator) {
  // Symbols must match exactly, while the two word forms match in any case.
  static constexpr std::array<const char*, 7> kSymbols = {"=", "<>", "!=", "<", "<=", ">", ">="};
  return std::any_of(kSymbols.begin(), kSymbols.end(),
                     [&](const char* s) { return AOperator == s; }) ||
         core::SameText(AOperator, "like") || core::SameText(AOperator, "not like");
}

// Tables, joins, selections and conditions all fall back to the table name in this way, so their
// references to one table agree.
std::string OrTable(const std::string& AAlias, const std::string& ATable) {
  return AAlias.empty() ? ATable : AAlias;
}

}  // namespace

std::string CalcFieldSelect(const std::string& ACalcFieldName) {
  return "Q3Calcfn_" + ACalcFieldName;
}

// A field TOTAL of table RES without an alias gives "_FN(TOTAL,RES,RES)".
std::string CalcFieldForCondition(const std::string& ACalcFieldName, const std::string& ATable,
                                  const std::string& ATableAlias) {
  return "_FN(" + ACalcFieldName + "," + ATable + "," + OrTable(ATableAlias, ATable) + ")";
}

// Every join type other than the left outer one becomes an inner join.
sql::TSQLJoinType ToJoinTypeSQLObj(TJoinTypeSQL AJoinType) {
  return AJoinType == jtLeftOuter ? sql::sjLeftOuter : sql::sjInner;
}

// Later calls work through both pointers, so the SQL object and the database must outlive the
// builder.
TSQLObjBuilder::TSQLObjBuilder(sql::Tq3SQL* SqlObj, database::TQ3Database* Db)
    : FSqlObj(SqlObj), fDB(Db), FSqlObjValidator(Db) {}

// Throws with the validator's message, preceded by the prefix that tells which block of the query
// named the field.
schema::TFieldInfo* TSQLObjBuilder::CheckedField(const std::string& ATable,
                                                 const std::string& AField,
                                                 const std::string& APrefix) {
  std::string message;
  if (!FSqlObjValidator.IsFieldValid(ATable, AField, message)) {
    throw InvalidSQLQueryFieldNotFoundInDBException(APrefix + message);
  }
  // Callers use this pointer without a null test, so the validator must refuse whatever the schema
  // lookup cannot find.
  return ExactSchemaField(*fDB, ATable, AField);
}

void TSQLObjBuilder::CheckAlias(const std::string& AAlias) {
  std::string message;
  if (!FSqlObjValidator.IsAliasValid(AAlias, message)) throw InvalidSQLQueryAliasException(message);
}

ISqlBuilder& TSQLObjBuilder::AddTableToObj(const std::string& ATable, const std::string& AAlias) {
  std::string message;
  if (!FSqlObjValidator.IsTableValid(ATable, message)) {
    throw InvalidSQLQueryTableNotFoundInDBException(message);
  }
  const std::string alias = OrTable(AAlias, ATable);
  CheckAlias(alias);
  // An alias that is already present leaves the SQL object as it is, so adding the same table
  // twice does not repeat it in the FROM.
  if (FSqlObj->GetTableNamefromAlias(alias).empty()) {
    // BypassCache is set once the query is grouped, which carries the setting over to tables added
    // after that point.
    FSqlObj->AddSQLTable(ATable, alias, false, {}, BypassCache);
    FSqlObj->SetAction(sql::saSelect);
  }
  return *this;
}

ISqlBuilder& TSQLObjBuilder::AddSelectFieldToObj(const std::string& ATable,
                                                 const std::string& ATableAlias,
                                                 const std::string& AField) {
  return AddSelectFieldToObj(ATable, ATableAlias, AField, AField, 0, 0, false);
}

// With AAddLinkedFieldDescr a link field also brings its master's description. BKG_RES_ID with
// master RES joins RES under the alias RES_BKG_RES_ID and selects RES_DESCR from it as
// BKG_RES_ID_DESCR.
ISqlBuilder& TSQLObjBuilder::AddSelectFieldToObj(const std::string& ATable,
                                                 const std::string& ATableAlias,
                                                 const std::string& AField,
                                                 const std::string& AAlias,
                                                 core::TDateTime AStartDate,
                                                 core::TDateTime AEndDate,
                                                 bool AAddLinkedFieldDescr) {
  const std::string tableAlias = OrTable(ATableAlias, ATable);
  const std::string alias = AAlias.empty() ? AField : AAlias;
  schema::TFieldInfo* info = CheckedField(ATable, AField);
  // Linked and history fields are exempt from the alias check; their table alias is still checked
  // below.
  if (!IsMultivalue(info)) CheckAlias(alias);
  // The table alias reaches SQL too; the reader's aliases pass this check.
  CheckAlias(tableAlias);
  const std::string column = IsCalculated(info) ? CalcFieldSelect(AField) : AField;
  FSqlObj->AddSQLField(tableAlias, column, alias, AStartDate, AEndDate);
  // Must follow the add directly, before a description column makes the count one higher. A later
  // selection under the same alias replaces the index.
  FFieldsIndexesByAlias[alias] = FSqlObj->FieldCount() - 1;
  if (!AAddLinkedFieldDescr || !info->IsDetailField()) return *this;

  const std::string master = info->MasterTable();
  const std::string linkedAlias = master + "_" + AField;
  // False also when the linked alias is already joined, in which case no description is added
  // here.
  if (!JoinLinkedTable(tableAlias, AField, master, linkedAlias, false)) return *this;
  const std::string description = DescriptionColumn(master);
  // This column is not entered in the alias index; SelectsColumnAlias finds it by walking the
  // selected fields.
  if (!description.empty()) FSqlObj->AddSQLField(linkedAlias, description, AField + "_DESCR");
  return *this;
}

bool TSQLObjBuilder::HasTableAlias(const std::string& AAlias) const {
  for (uint16_t i = 0; i < FSqlObj->TableCount(); ++i) {
    if (FSqlObj->GetTable(i).Alias == AAlias) return true;
  }
  return false;
}

// Compares names without regard to case and stops at the second match. A condition needs this
// because a bare column name is ambiguous once its table is in the FROM twice.
bool TSQLObjBuilder::TableOccursTwice(const std::string& ATable) const {
  int occurrences = 0;
  for (uint16_t i = 0; i < FSqlObj->TableCount(); ++i) {
    if (core::SameText(FSqlObj->GetTable(i).Name, ATable) && ++occurrences > 1) return true;
  }
  return false;
}

// Answers true only when it has added the table. False means either that the alias is already
// there or that the schema has no such master, so a caller that must know which one asks
// HasTableAlias afterwards.
bool TSQLObjBuilder::JoinLinkedTable(const std::string& ATableAlias, const std::string& AField,
                                     const std::string& AMaster, const std::string& ALinkedAlias,
                                     bool ABypassCache) {
  if (HasTableAlias(ALinkedAlias)) return false;
  // The master's code comes from the schema's own field name.
  if (ExactSchemaTable(*fDB, AMaster) == nullptr) return false;
  FSqlObj->AddSQLTable(AMaster, ALinkedAlias, false, {}, ABypassCache);
  // A left outer join keeps the records whose link field is empty or points to no master record.
  FSqlObj->AddSQLJoin(ATableAlias, AField, ALinkedAlias, AMaster + "_ID", sql::sjLeftOuter);
  return true;
}

// Users are described by their full name, other masters by <code>_DESCR; an empty answer means
// that the schema has no such column.
std::string TSQLObjBuilder::DescriptionColumn(const std::string& AMaster) {
  if (AMaster == "USR") return "USR_FULLNAME";
  const std::string description = AMaster + "_DESCR";
  return ExactSchemaField(*fDB, AMaster, description) != nullptr ? description : std::string();
}

ISqlBuilder& TSQLObjBuilder::AddJoinCondition(const std::string& ATable1,
                                              const std::string& ATable1Alias,
                                              const std::string& AField1,
                                              const std::string& ATable2,
                                              const std::string& ATable2Alias,
                                              const std::string& AField2,
                                              TJoinTypeSQL AJoinType) {
  // The join fields reach SQL as names, so they must be fields of their
  // tables.
  CheckedField(ATable1, AField1);
  CheckedField(ATable2, AField2);
  // Joins refer to tables by alias, so the table name stands in only where no alias was given,
  // just as in AddTableToObj.
  FSqlObj->AddSQLJoin(OrTable(ATable1Alias, ATable1), AField1, OrTable(ATable2Alias, ATable2),
                      AField2, ToJoinTypeSQLObj(AJoinType));
  return *this;
}

ISqlBuilder& TSQLObjBuilder::AddSortField(const std::string& ATable,
                                          const std::string& ATableAlias,
                                          const std::string& AField, const std::string& AAlias,
                                          bool AAscending) {
  // Grouping wins over sorting: after the first group field, sort requests are ignored.
  if (FSqlObj->SortType() == sql::ssGroup) return *this;
  FSqlObj->SetSortType(sql::ssSort);
  AddSortGroupField(ATable, ATableAlias, AField, AAlias, AAscending ? core::q3oAsc : core::q3oDesc);
  return *this;
}

// The first group field switches the whole query over: earlier sort fields are dropped and the
// record cache is bypassed. Later group fields only add their entry.
ISqlBuilder& TSQLObjBuilder::AddGroupField(const std::string& ATable,
                                           const std::string& ATableAlias,
                                           const std::string& AField, const std::string& AAlias) {
  if (FSqlObj->SortType() != sql::ssGroup) {
    FSqlObj->ClearSortFields();
    // Covers the tables present now; the flag below covers those that are added later.
    for (uint16_t i = 0; i < FSqlObj->TableCount(); ++i) FSqlObj->SetTableBypassCache(i, true);
    BypassCache = true;
  }
  FSqlObj->SetSortType(sql::ssGroup);
  // Group fields share the sort list, which the SQL object also groups by when its sort type is
  // ssGroup.
  AddSortGroupField(ATable, ATableAlias, AField, AAlias, core::q3oAsc);
  return *this;
}

// Handles a field of the table, a calculated field, or a linked description that is no field
// itself. BKG_RES_ID_DESCR is cut to the link field BKG_RES_ID, whose master RES leads to the
// table alias RES_BKG_RES_ID, the same one AddSelectFieldToObj builds.
void TSQLObjBuilder::AddSortGroupField(const std::string& ATable, const std::string& ATableAlias,
                                       const std::string& AField, const std::string& AAlias,
                                       core::TSQLOrder AOrder) {
  std::string tableAlias = OrTable(ATableAlias, ATable);
  const std::string& field = AField;
  std::string linkField;
  std::string master;
  schema::TFieldInfo* info = ExactSchemaField(*fDB, ATable, AField);
  if (info == nullptr) {
    // A linked description: the link field's name followed by "_DESCR".
    std::string upper = AField;
    // The upper-case copy only serves to find the suffix in any case; the link field keeps the
    // letters of the query.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const size_t at = upper.find("_DESCR");
    linkField = AField;
    if (at != std::string::npos) linkField.erase(at, 6);
    schema::TFieldInfo* link = ExactSchemaField(*fDB, ATable, linkField);
    if (at == std::string::npos || link == nullptr || !link->IsDetailField()) {
      CheckedField(ATable, AField, "Sort/Group block: ");
    }
    master = link->MasterTable();
    tableAlias = master + "_" + linkField;
  }
  const bool linked = !master.empty();
  const std::string alias = AAlias.empty() ? AField : AAlias;
  CheckAlias(alias);
  CheckAlias(tableAlias);
  // When the description is already selected under this alias, the sort entry below refers to that
  // selection and no join is needed.
  if (linked && !SelectsColumnAlias(tableAlias, alias)) {
    // The description is not selected: join its master table when the
    // selection has not, and sort by the description column itself.
    const std::string description = DescriptionColumn(master);
    JoinLinkedTable(OrTable(ATableAlias, ATable), linkField, master, tableAlias, BypassCache);
    // The result of the join call is not enough here, as it is also false for a table joined
    // earlier; what counts is that the alias exists now.
    if (description.empty() || !HasTableAlias(tableAlias)) {
      CheckedField(ATable, AField, "Sort/Group block: ");
    }
    FSqlObj->AddSQLSortField(tableAlias, description, AOrder);
    return;
  }
  const bool calculated = info != nullptr && IsCalculated(info);
  // A calculated field is sorted by its alias, so it has to be among the selected fields; a
  // missing one is selected here without a period.
  if (calculated && FindFieldIndex(tableAlias, CalcFieldSelect(field), alias) < 0) {
    AddSelectFieldToObj(ATable, tableAlias, field, alias, 0, 0, false);
  }
  // Three forms follow: a selected alias goes through the _ALIASEDFIELD macro, a calculated field
  // stands as its bare alias without a table, and a plain column keeps table and name.
  if (linked || (alias != field && !calculated)) {
    FSqlObj->AddSQLSortField(tableAlias, "_ALIASEDFIELD(" + alias + ")", AOrder);
  } else if (calculated) {
    FSqlObj->AddSQLSortField({}, alias, AOrder);
  } else {
    FSqlObj->AddSQLSortField(tableAlias, field, AOrder);
  }
}

// Compares table alias and column alias together, since the same column alias under another table
// is a different selection.
bool TSQLObjBuilder::SelectsColumnAlias(const std::string& ATableAlias,
                                        const std::string& AAlias) const {
  for (uint16_t i = 0; i < FSqlObj->FieldCount(); ++i) {
    const sql::TSQLField selected = FSqlObj->GetField(i);
    if (selected.Table == ATableAlias && selected.Alias == AAlias) return true;
  }
  return false;
}

// A negative limit is stored as 0.
ISqlBuilder& TSQLObjBuilder::SetLimit(int32_t ALimit) {
  FSqlObj->SetMaxRows(ALimit < 0 ? 0 : ALimit);
  return *this;
}

void TSQLObjBuilder::AppendCondition(const std::string& AText) {
  FSqlObj->SetCondition(FSqlObj->Condition() + AText);
}

// Called before each condition and each nested group. In an and-group the items a, then an
// or-group of b and c, come out as "(a) and ((b) or (c))". Outside any group it writes nothing.
void TSQLObjBuilder::OpenItem() {
  if (FConditionGroups.empty()) return;
  // The word goes between items, so the first item of a group gets none.
  if (FConditionGroupsCurrentItem.back() > 0) AppendCondition(" " + FConditionGroups.back() + " ");
  ++FConditionGroupsCurrentItem.back();
  AppendCondition("(");
}

// Must see the same group on top of the stack as the matching OpenItem did, or the brackets do not
// pair up.
void TSQLObjBuilder::CloseItem() {
  if (!FConditionGroups.empty()) AppendCondition(")");
}

ISqlBuilder& TSQLObjBuilder::BeginConditionGroup(const std::string& AGroupType) {
  // The word is written into the condition: only the three group words.
  if (AGroupType != "and" && AGroupType != "or" && AGroupType != "not") {
    throw InvalidSQLQueryOperatorException("Condition group: " + AGroupType +
                                           " is not a valid one");
  }
  // The new group is itself an item of the group around it, so it is opened before its own word is
  // pushed.
  OpenItem();
  FConditionGroups.push_back(AGroupType);
  FConditionGroupsCurrentItem.push_back(0);
  return *this;
}

// Goes by the word on the stack, not by its argument. An empty or-group inside an and-group ends
// up as "(1=0)", and an empty outermost not-group as "not(1=0)".
ISqlBuilder& TSQLObjBuilder::EndConditionGroup(const std::string&) {
  if (!FConditionGroups.empty()) {
    // A group without items inside another would write "()", and a "not"
    // without one a bare "not", which no database reads: the empty and-group
    // holds, the empty or-group does not, and so does the negation of
    // nothing. An empty outermost and/or group writes no condition at all.
    const std::string& word = FConditionGroups.back();
    if (FConditionGroupsCurrentItem.back() == 0 && (FConditionGroups.size() > 1 || word == "not")) {
      AppendCondition(word == "and" ? "1=1" : word == "or" ? "1=0" : "(1=0)");
    }
    // The word above refers into this stack, so it must not be read after the pop.
    FConditionGroups.pop_back();
    FConditionGroupsCurrentItem.pop_back();
  }
  // Closes the bracket that the surrounding group opened for this one. It comes after the pop
  // because an outermost group was opened without a bracket.
  CloseItem();
  return *this;
}

// The word is written at once, ahead of the item's bracket, so negating a gives "not(a)".
ISqlBuilder& TSQLObjBuilder::BeginNotCondition() {
  BeginConditionGroup("not");
  AppendCondition("not");
  return *this;
}

ISqlBuilder& TSQLObjBuilder::EndNotCondition() { return EndConditionGroup("not"); }

// Returns the text that stands for the value in the condition. A value that does not convert to
// the field's type throws before a parameter is added. Subclasses can replace this step to write
// values differently.
std::string TSQLObjBuilder::GetSQLValue(const std::string& AValue,
                                        const schema::TFieldInfo* AField) {
  core::Variant value;
  if (!FConverter.ConvertToVariant(AValue, AField, value)) {
    throw InvalidSQLQueryTypeException(AValue, FieldTypeNameOf(AField));
  }
  // The number grows with each bound value, so the values of a list and of macros get names of
  // their own.
  return FSqlObj->AddParameter("q" + std::to_string(++fLastParamNumber), value,
                               AField->FieldType());
}

// Settles the operator and the value text before anything is appended to the condition. "blank",
// "not blank" and an empty operator take no value, and whatever was passed as one is ignored.
ISqlBuilder& TSQLObjBuilder::AddSingleCondition(const std::string& ATable,
                                                const std::string& ATableAlias,
                                                const std::string& AField,
                                                const std::string& AAlias,
                                                const std::string& AOperator,
                                                const std::string& AValue,
                                                const RMacroInfoArray& AMacros) {
  schema::TFieldInfo* info = CheckedField(ATable, AField);
  if (AOperator == "in" || AOperator == "not in") {
    throw InvalidSQLQueryOperatorException("Operator: " + AOperator + " used with value: " + AValue);
  }
  const bool blank = AOperator == "blank" || AOperator == "not blank";
  // A boolean field allows equality, inequality and the blank tests only; an empty operator is
  // refused for it as well.
  if (TSqlFieldsProvider::IsBoolean(info) && !blank && AOperator != "=" && AOperator != "<>") {
    throw InvalidSQLQueryOperatorException("Operator: " + AOperator + " used with a boolean value");
  }
  if (!blank && !AOperator.empty() && !IsComparisonOperator(AOperator)) {
    throw InvalidSQLQueryOperatorException("Operator: " + AOperator + " is not a valid one");
  }
  std::string valueText;
  if (!blank && !AOperator.empty()) {
    const bool like = core::SameText(AOperator, "like") || core::SameText(AOperator, "not like");
    // The wildcards become part of the value before it is converted: "like" with abc compares with
    // %abc%.
    valueText = GetSQLValue(like ? "%" + AValue + "%" : AValue, info);
  }
  InternalAddCondition(ATable, ATableAlias, AField, AAlias, AOperator, valueText, info, AMacros);
  return *this;
}

// Each element is converted on its own, so one bad element refuses the whole list.
ISqlBuilder& TSQLObjBuilder::AddSingleCondition(const std::string& ATable,
                                                const std::string& ATableAlias,
                                                const std::string& AField,
                                                const std::string& AAlias,
                                                const std::string& AOperator,
                                                const std::vector<std::string>& AValues,
                                                const RMacroInfoArray& AMacros) {
  schema::TFieldInfo* info = CheckedField(ATable, AField);
  if (AOperator != "in" && AOperator != "not in") {
    throw InvalidSQLQueryOperatorException("Operator: " + AOperator + " used with array value");
  }
  // An empty list would write "()", which no database reads.
  if (AValues.empty()) {
    throw InvalidSQLQueryOperatorException("Operator: " + AOperator + " used with no values");
  }
  std::string valueText = "(";
  for (const std::string& value : AValues) {
    // A length above 1 means that something follows the opening bracket, so the comma goes between
    // values: three of them give "(v1,v2,v3)".
    if (valueText.size() > 1) valueText += ",";
    valueText += GetSQLValue(value, info);
  }
  valueText += ")";
  InternalAddCondition(ATable, ATableAlias, AField, AAlias, AOperator, valueText, info, AMacros);
  return *this;
}

// Writes one item: the expression for the field, wrapped by its macros, then operator and value.
// The value text is taken as it comes, already bound or written out by GetSQLValue.
void TSQLObjBuilder::InternalAddCondition(const std::string& ATable,
                                          const std::string& ATableAlias,
                                          const std::string& AField, const std::string& AAlias,
                                          const std::string& AOperator,
                                          const std::string& AValueText,
                                          const schema::TFieldInfo* AFieldInfo,
                                          const RMacroInfoArray& AMacros) {
  OpenItem();
  const std::string alias = AAlias.empty() ? AField : AAlias;
  CheckAlias(alias);
  const std::string tableAlias = OrTable(ATableAlias, ATable);
  CheckAlias(tableAlias);
  const bool calculated = IsCalculated(AFieldInfo);
  std::string expression;
  // A calculated field that is not selected under this alias has no alias to refer to, so its
  // function call is written out.
  if (calculated && FindFieldIndex(tableAlias, CalcFieldSelect(AField), alias) < 0) {
    expression = CalcFieldForCondition(AField, ATable, tableAlias);
  } else if (alias != AField || calculated) {
    // Reached for a calculated field that is selected, or for a column whose alias differs from
    // its name.
    expression = "_ALIASEDFIELD(" + alias + ")";
  } else if (tableAlias != ATable || TableOccursTwice(ATable)) {
    // Sort and group entries are read first, so every join is in the FROM
    // by now.
    expression = tableAlias + "." + AField;
  } else {
    expression = AField;
  }
  // Macros wrap the left side only, so the operator and the value stay outside them.
  expression = ApplyMacros(expression, AFieldInfo, AMacros);
  // With no operator the expression alone is the condition (a macro such as
  // isBlankString answers a truth value of its own).
  if (AOperator == "blank") {
    expression += " is null";
  } else if (AOperator == "not blank") {
    expression += " is not null";
  } else if (!AOperator.empty()) {
    expression += " " + AOperator + " " + AValueText;
  }
  AppendCondition(expression);
  CloseItem();
}

// Applies the macros in list order, each around the result so far: upper followed by null value on
// RES_NAME gives "_NULLVAL(_UPPER(RES_NAME),v)", where v is the text of the replacement value.
std::string TSQLObjBuilder::ApplyMacros(std::string AExpression,
                                        const schema::TFieldInfo* AFieldInfo,
                                        const RMacroInfoArray& AMacros) {
  for (const RMacroInfo& macro : AMacros) {
    switch (macro.MacroType) {
      case mtUpper:
        AExpression = "_UPPER(" + AExpression + ")";
        break;
      case mtNullVal:
        if (macro.Values.empty()) throw InvalidSQLQueryParamentersMacroException("NULLVAL");
        // The replacement is converted as a value of the same field, so it must suit that field's
        // type.
        AExpression = "_NULLVAL(" + AExpression + "," + GetSQLValue(macro.Values[0], AFieldInfo) + ")";
        break;
      case mtDateTruncate:
        AExpression = "_TruncDBDate2(" + AExpression + ")";
        break;
      case mtIsBlankString:
        AExpression = "_IsBlankString(" + AExpression + ")";
        break;
      case mtNone:
        break;
    }
  }
  return AExpression;
}

// Answers -1 when no selection uses the alias. The stored index is a position in the SQL object's
// field list, so it holds only while fields are added at the end.
int32_t TSQLObjBuilder::FindFieldIndex(const std::string& ATableAlias, const std::string& AColumn,
                                       const std::string& AAlias) const {
  auto it = FFieldsIndexesByAlias.find(AAlias);
  if (it == FFieldsIndexesByAlias.end()) return -1;
  const sql::TSQLField field = FSqlObj->GetField(static_cast<uint16_t>(it->second));
  // An alias that stands for another column or table is an error, not a miss; otherwise a sort or
  // condition would silently refer to the wrong selection.
  if (field.Field != AColumn || field.Table != ATableAlias) {
    throw Exception("Duplicated field found for alias: " + AAlias);
  }
  return it->second;
}

}  // namespace kov::structsql
