// Assembly of the SELECT statement: select list, from part with outer
// joins, WHERE, GROUP BY and ORDER BY.

#include <algorithm>
#include <set>

#include "core/text/string_utils.h"
#include "schema/tables/table_info.h"
#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/expressions/invariant_text.h"
#include "sql/expressions/sql_assert.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/fitness_criteria.h"
#include "sql/generator/generator.h"
#include "sql/generator/param_markers.h"
#include "sql/generator/schema_view.h"
#include "sql/optimise/case_elimination.h"

namespace kov::sql {

namespace {

// Fields named with this prefix are left out by AddSelectSQL and rendered as subqueries by
// AddSelectFunctionsSQL.
constexpr const char* kCalcPrefix = "Q3Calcfn_";

// Whether the name begins with the calculated-field prefix, ignoring case
// and text inside single quotes.
bool IsCalcFieldName(const std::string& name) {
  // Positions count from 1, so 1 means the name starts with the prefix.
  return core::StrIgnorePos(std::string_view(kCalcPrefix), std::string_view(name), false, u'\'') ==
         1;
}

// Resets the per-rendering flag when SQL ends, normally or by an exception.
class GeneratingFlag {
 public:
  explicit GeneratingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~GeneratingFlag() { flag_ = false; }
  // A copy would clear the flag at its own end, while the rendering is still running.
  GeneratingFlag(const GeneratingFlag&) = delete;
  GeneratingFlag& operator=(const GeneratingFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Renders the statement anew at each call, so every counter, map and flag left by the previous
// rendering is reset first. The select step must run before the sort step, which reads the column
// positions it records, and before the closing of the aggregate's inner select, which depends on
// flags set while the list is built.
std::string TQ3DBSQL::SQL() {
  FCachedOwnlineMap.clear();
  fPrmTick = 0;
  GeneratingFlag generating(fIsGeneratingSQL);
  SubQuerySelects = 0;
  FStarExpandTables.clear();
  fHasFnFields = false;
  NextFnParam = 0;
  fFnParamDates.clear();
  fnFieldStack_.clear();
  aggregateInnerOpen_ = false;
  std::string result;
  bool whereDone = false;
  bool selectDone = false;
  // One slot for each field, holding its position in the select list; 0 means not placed yet.
  // Numbering starts at 1 because ORDER BY counts columns from 1.
  FieldOrderMap.assign(FieldCount(), 0);
  NextFieldOrder = 1;
  // The three parts stay apart until the end, because the star narrowing reads the select and tail
  // texts but rewrites only the from text.
  std::string selectText, fromText, tailText;

  if (Action() == saSelect) {
    AddHistoryJoinsToSQL();
    AddSelectSQL(selectText, selectDone);
    AddSelectFunctionsSQL(selectText, selectDone);
    AddFromSQL(fromText);
    AddFromFunctionsSQL(fromText);
    AddWhereJoinSQL(tailText, whereDone);
    AddWhereHistoryJoinSQL(tailText, whereDone);
    AddWhereConditionSQL(tailText, whereDone);
    AddWhereFunctionsSQL(tailText, whereDone);
    // The inner select is closed after the last WHERE text and before the sort, so ORDER BY
    // applies to the outer select.
    FinaliseAggregateFunctionsSQL(tailText);
    AddSortSQL(tailText);
    FinaliseSQL(tailText);
    ExpandOutIndependantSQL(selectText);
    ExpandOutIndependantSQL(tailText);
    ExpandOutIndependantSQL(fromText);
    // Runs after the expansions above, so that field names they bring into the select and tail
    // texts are counted as used.
    if (!Unoptimisable() && DataLayerSettings().OptimiseSelectStar && !FStarExpandTables.empty())
      NarrowStarSelects(selectText, tailText, fromText);
    result = selectText + " " + fromText + " " + tailText;
    // Calculated fields got their own dates in AddSelectFunctionsSQL; the statement's dates are
    // for what is still open in the joined text.
    AddDateParametersToString(result, StartDate(), EndDate(), std::string());
  }
  // Other actions render nothing, and stay empty.
  if (!result.empty() && !Unoptimisable() && DataLayerSettings().EliminateCases)
    result = EliminiateCases(result);
  SubQuerySelects = 0;
  return result;
}

// Writes the stored columns and leaves formulas and calculated fields to AddSelectFunctionsSQL, so
// columns may not stand in field order. With a calculated field A followed by stored fields B and
// C, the positions are B = 1, C = 2 and A = 3, which is why FieldOrderMap is needed. SelectDone
// carries over to the second pass, so "Select" is written once.
void TQ3DBSQL::AddSelectSQL(std::string& ResultSQL, bool& SelectDone) {
  SqlAssert(FieldOrderMap.size() == FieldCount(), "Assertion failure");
  if (FieldCount() == 0) {
    if (SelectDone) {
      ResultSQL += ",*";
    } else {
      ResultSQL += "Select " + TopXRowsSelect() + " * ";
      SelectDone = true;
    }
    return;
  }
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    // A field without a table is a formula, not a column.
    if (f.Table.empty()) continue;
    if (StartsWith(f.Field, kCalcPrefix)) {
      fHasFnFields = true;
      continue;
    }
    if (SelectDone) {
      ResultSQL += ", ";
    } else {
      ResultSQL += "Select " + TopXRowsSelect();
      SelectDone = true;
    }
    // Such a field is not read from its table: a constant 0 under its alias keeps the column in
    // the result.
    if (f.Field.find("DUMBED") != std::string::npos ||
        f.Field.find("PROTECTED") != std::string::npos) {
      ResultSQL += "0 as " + GetPreAlias() + f.Alias + GetPostAlias();
    } else {
      ResultSQL += f.Table + "." + SQLFieldName(f.Field);
      if (!f.Alias.empty() && f.Alias != f.Field)
        ResultSQL += " as " + GetPreAlias() + f.Alias + GetPostAlias();
    }
    FieldOrderMap[i] = NextFieldOrder++;
  }
}

void TQ3DBSQL::AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone) {
  auto open = [&](const char* afterSelect) {
    if (SelectDone) {
      ResultSQL += ", ";
    } else {
      ResultSQL += "Select " + TopXRowsSelect() + afterSelect;
      SelectDone = true;
    }
  };
  const std::string pre = GetPreAlias(), post = GetPostAlias();
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    if (f.Table.empty()) {
      if (!IsAggregateFunction(f)) {
        open("");
        ResultSQL += "(" + ExpandOutFnFields(f.Field) + ") as " + pre + f.Alias + post;
        fHasFnFields = true;
      }
      FieldOrderMap[i] = NextFieldOrder++;
    } else if (IsCalcFieldName(f.Field)) {
      fHasFnFields = true;
      // With this setting, a field whose alias begins with SPECSEL serves only the WHERE clause. A
      // constant takes the place of its subquery, and the column keeps its place.
      if (DataLayerSettings().SpecialSelectonlyinwhereclause &&
          core::StrIgnorePos(std::string_view("SPECSEL"), std::string_view(f.Alias), false,
                             u'\'') == 1) {
        open(" ");
        ResultSQL += "0.0 as " + pre + f.Alias + post;
        FieldOrderMap[i] = NextFieldOrder++;
        continue;
      }
      bool hasTotals = false;
      const TTableFunctionFieldInfo* fn = nullptr;
      std::string text = GetSubQueryForFnFieldIndex(i, hasTotals, fn);
      if (!text.empty()) {
        ExpandOutIndependantSQL(text);
        // The parameters are checked before the next step writes them into the text.
        CheckCalcFieldParameters(GetTblInfoforTblDescr(f.Table), f.Field, f.ParametersString,
                                 f.Alias);
        // A date of 0 means the field has none of its own. Each end falls back separately: a field
        // with only a start date runs from that date to the statement's end date.
        AddDateParametersToString(text, f.StartDate != 0 ? f.StartDate : StartDate(),
                                  f.EndDate != 0 ? f.EndDate : EndDate(), f.ParametersString);
        // A condition is not a value that every SQL dialect accepts in a select list, so a Boolean
        // result is converted first. The field info may be null, and then the text stays as it is.
        if (fn && fn->FieldType == core::ftBoolean) text = SQLBoolConditionToValue(text);
        open(" ");
        ResultSQL += text + " as " + pre + f.Alias + post;
      }
      FieldOrderMap[i] = NextFieldOrder++;
    }
  }
}

// Lists the aggregates and, when some field is a formula or a calculated field, opens an inner
// select for them to work on, so that they can name those columns by alias. With Count(*) as N and
// a calculated field Pay, the result is "Count(*) as N, Pay FROM ( SELECT ", apart from the
// dialect's alias quoting, and the normal select items follow it.
std::string TQ3DBSQL::GetAggregateFunctionsSQL() {
  if (AggregateFunctionCount() == 0) return std::string();
  std::string list;
  for (uint16_t i = 0; i < AggregateFunctionCount(); ++i) {
    const TSQLAggregateFunction a = GetAggregateFunction(i);
    if (i) list += ", ";
    list += a.FunctionName + " as " + a.Alias;
  }
  bool inner = false;
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    if ((f.Table.empty() && !IsAggregateFunction(f)) || IsCalcFieldName(f.Field)) inner = true;
  }
  if (!inner) return list;
  fHasFnFields = true;
  // Tells FinaliseAggregateFunctionsSQL that a bracket is waiting to be closed.
  aggregateInnerOpen_ = true;
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    // The outer list repeats the other fields by alias, because the inner select exposes them
    // under those names.
    if (!IsAggregateFunction(f)) list += ", " + GetPreAlias() + f.Alias + GetPostAlias();
  }
  return list + " FROM ( SELECT ";
}

std::string TQ3DBSQL::AggregateSelectHead() {
  const std::string list = GetAggregateFunctionsSQL();
  // Must match the ending written by GetAggregateFunctionsSQL character for character; otherwise a
  // comma would follow the inner SELECT.
  static constexpr std::string_view kInner = " FROM ( SELECT ";
  if (list.empty() || (list.size() >= kInner.size() &&
                       list.compare(list.size() - kInner.size(), kInner.size(), kInner) == 0))
    return list;
  // The select items follow the aggregates in the same list.
  return list + ", ";
}

// Only a select list that opened the inner select gets it closed: a dialect
// whose list carries no aggregate items opens none.
void TQ3DBSQL::FinaliseAggregateFunctionsSQL(std::string& ResultSQL) {
  if (AggregateFunctionCount() > 0 && fHasFnFields && aggregateInnerOpen_) ResultSQL += " ) ";
}

// A table reached through an outer join is written inside the entry of the table it hangs on and
// marked as processed, so it is not listed again. The other tables are separated by commas and
// tied together by the conditions of AddWhereJoinSQL.
void TQ3DBSQL::AddFromSQL(std::string& ResultSQL) {
  std::vector<bool> processed(TableCount(), false);
  bool first = true;
  for (uint16_t i = 0; i < TableCount(); ++i) {
    if (processed[i]) continue;
    ResultSQL += first ? " from " : " , ";
    first = false;
    ProcessTable(processed, i, ResultSQL);
  }
}

// The table's own SQL text wins over the schema, and Info then stays null. The alias is not part
// of the result; the caller adds it.
std::string TQ3DBSQL::TableSourceText(const TSQLTable& Table, const TTableInfo*& Info) {
  Info = nullptr;
  if (!Table.TableSQL.empty()) {
    std::string source = Table.TableSQL;
    if (!Table.TableParameters.empty()) {
      CheckSafeSqlValues(Table.TableParameters, "A parameter of the table " + Table.Alias);
      AddParamsToString(source, Table.TableParameters);
    }
    return source;
  }
  Info = fDB ? fDB->GetTableInfo(Table.Name) : nullptr;
  if (Info && Info->IsVirtualTable())
    return "(" + schema::ExpandVirtualTableSQL(Info->VirtualTableSQL(), {}) + ")";
  return NamedTableText(Table.Name);
}

// The zero record is found by the table's ID column, which the security
// step only marks for tables whose ID is named after them; the source may be
// a derived table's text, which names no column.
std::string TQ3DBSQL::ConditionedTableText(const std::string& Source, const TSQLTable& Table) {
  const std::string& s = Source;
  const std::string& a = Table.Alias;
  const std::string& c = Table.TableCondition;
  // The condition is applied inside a derived table rather than in the WHERE clause, so that it
  // filters the table before an outer join. In the WHERE clause it would also drop the rows the
  // join had filled with nulls.
  if (!Table.IncludeZeroRecord) return "( Select * from " + s + " " + a + " where " + c + ") " + a;
  const std::string id = Table.Name + "_ID";
  if (DataLayerSettings().ZeroRecordsSecurityUseOr)
    return "( Select * from " + s + " " + a + " where ( " + c + " ) or ( " + id + " = 0 ) ) " + a;
  // Union removes duplicates, so a zero record that also meets the condition appears once.
  return "( Select * from " + s + " " + a + " where " + c + " Union Select * from " + s + " " + a +
         " where " + id + " = 0) " + a;
}

// Writes one table together with all tables that hang on it by outer joins, calling itself for
// each of these. The table is marked before its joins are followed, which ends the recursion when
// joins form a circle.
void TQ3DBSQL::ProcessTable(std::vector<bool>& Processed, int32_t Index, std::string& AddToSQL) {
  const TSQLTable t = GetTable(static_cast<uint16_t>(Index));
  std::string text;
  if (!Processed[Index]) {
    Processed[Index] = true;
    const TTableInfo* info = nullptr;
    const std::string source = TableSourceText(t, info);
    text = t.TableCondition.empty() ? source + " " + t.Alias : ConditionedTableText(source, t);
  }
  const std::string self = UpperText(t.Alias);
  bool outerAdded = false;
  // A join may name this table on either side, and its type is read from where this table stands.
  // For A left outer join B, starting from A gives "A Left Outer Join B" in the left pass, while
  // starting from B gives "B Right Outer Join A" in the right pass. Both keep all rows of A,
  // whichever table comes first in the list.
  auto joinOthers = [&](bool leftPass) {
    for (uint16_t j = 0; j < JoinCount(); ++j) {
      const TSQLJoin join = GetJoin(j);
      const std::string t1 = UpperText(join.Table1), t2 = UpperText(join.Table2);
      const TSQLJoinType towardsFirst = leftPass ? sjRightOuter : sjLeftOuter;
      const TSQLJoinType towardsSecond = leftPass ? sjLeftOuter : sjRightOuter;
      std::string other;
      if (t2 == self && t1 != self && join.Join == towardsFirst)
        other = t1;
      else if (t1 == self && join.Join == towardsSecond)
        other = t2;
      else
        continue;
      for (uint16_t k = 0; k < TableCount(); ++k) {
        if (Processed[k] || UpperText(GetTable(k).Alias) != other) continue;
        std::string joined;
        // The joined text may itself be a bracketed group, when that table has outer joins of its
        // own.
        ProcessTable(Processed, k, joined);
        text += (leftPass ? " Left Outer Join " : " Right Outer Join ") + joined + " on " +
                join.Table1 + "." + join.Field1 + " = " + join.Table2 + "." + join.Field2 + " ";
        outerAdded = true;
        break;
      }
    }
  };
  joinOthers(true);
  // Right joins are added to the text built by the left pass, so the table they bring in keeps its
  // rows against that whole group.
  joinOthers(false);
  AddToSQL += outerAdded ? "(" + text + ")" : text;
}

// Inner joins are written as WHERE conditions. Outer joins are skipped, since ProcessTable has put
// them into the from part.
void TQ3DBSQL::AddWhereJoinSQL(std::string& ResultSQL, bool& WhereDone) {
  auto next = [&] {
    ResultSQL += WhereDone ? " and " : " where ";
    WhereDone = true;
  };
  for (uint16_t j = 0; j < JoinCount(); ++j) {
    const TSQLJoin join = GetJoin(j);
    if (join.Join != sjInner) continue;
    next();
    ResultSQL += join.Table1 + "." + join.Field1 + " = " + join.Table2 + "." + join.Field2;
  }
  AddRequiredRecordSQL(ResultSQL, WhereDone);
}

void TQ3DBSQL::AddRequiredRecordSQL(std::string& ResultSQL, bool& WhereDone) {
  for (uint16_t i = 0; i < TableCount(); ++i) {
    const TSQLTable t = GetTable(i);
    if (!t.RequireRecord) continue;
    const TTableInfo* info = fDB ? fDB->GetTableInfo(t.Name) : nullptr;
    if (!info || !info->HasID()) continue;
    ResultSQL += WhereDone ? " and " : " where ";
    WhereDone = true;
    // Besides the zero record, this drops the rows where an outer join found no match, because a
    // null ID is not greater than 0.
    ResultSQL += (t.Alias.empty() ? t.Name : t.Alias) + "." + info->IDFieldName() + " > 0";
  }
}

// Puts the alias before each bare field name of the table, so that the condition stays unambiguous
// beside other tables. With alias E and a field CODE, "CODE = 1" becomes "E.CODE = 1", while a
// name that already follows a dot is left alone. Without table info the text is returned
// unchanged.
std::string TQ3DBSQL::QualifyTableCondition(const TTableInfo* Tbl, const std::string& Alias,
                                            const std::string& Condition) {
  if (!Tbl) return Condition;
  return ReplaceWords(Condition, [&](const std::string& word, size_t start) {
    const SqlSchemaField* field = Tbl->FindField(word);
    const bool qualified = start > 0 && Condition[start - 1] == '.';
    return field && !field->LinkedMultiValue && !qualified ? Alias + "." + word : word;
  });
}

void TQ3DBSQL::AddWhereConditionSQL(std::string& ResultSQL, bool& WhereDone) {
  if (!Condition().empty()) {
    // The brackets keep an "or" in the condition from breaking out of the conditions around it: "a
    // = 1 or b = 2" is added as "and (a = 1 or b = 2)".
    ResultSQL += WhereDone ? " and (" : " where (";
    WhereDone = true;
    ResultSQL += ExpandOutFnFields(Condition()) + ")";
  }
  // ProcessTable has already applied these conditions inside the derived tables; here they are
  // repeated in the main WHERE clause, with their fields qualified, where that is possible.
  if (!AddTableConditionsToMainCondition()) return;
  for (uint16_t i = 0; i < TableCount(); ++i) {
    const TSQLTable t = GetTable(i);
    if (t.TableCondition.empty() || !ConditionWriteableInMain(i)) continue;
    ResultSQL += WhereDone ? " and (" : " where (";
    WhereDone = true;
    const TTableInfo* info = fDB ? fDB->GetTableInfo(t.Name) : nullptr;
    ResultSQL += QualifyTableCondition(info, t.Alias, t.TableCondition) + ")";
  }
}

std::string TQ3DBSQL::SortItemText(const TSQLOrderField& sf) {
  if (FieldCount() > 0 && SortByFieldNumber()) {
    for (uint16_t i = 0; i < FieldCount(); ++i) {
      const TSQLField f = GetField(i);
      // A sort field may name the alias or the column, and without a table it matches a field of
      // any table; the first match wins. The number comes from FieldOrderMap, not from the index,
      // because the select list is written in two passes.
      if ((sf.Table.empty() || SameText(f.Table, sf.Table)) &&
          (SameText(f.Alias, sf.Field) || SameText(f.Field, sf.Field)))
        return std::to_string(FieldOrderMap[i]);
    }
  }
  if (sf.Table.empty()) return GetPreAlias() + sf.Field + GetPostAlias();
  // An alias cannot be qualified by a table name, so a sort by table and alias is turned back into
  // the column behind the alias.
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    if (SameText(f.Table, sf.Table) && (SameText(f.Alias, sf.Field) || SameText(f.Field, sf.Field)))
      return sf.Table + "." + f.Field;
  }
  return sf.Table + "." + SQLFieldName(sf.Field);
}

// Adds the tables' default orders behind the requested sort, in table order, so they only settle
// ties. A grouped statement gets none, as their columns need not be among the grouped ones.
void TQ3DBSQL::AddDefaultOrderSQL(std::string& SortText) {
  if (SortType() == ssGroup || !fDB) return;
  for (uint16_t i = 0; i < TableCount(); ++i) {
    const TSQLTable t = GetTable(i);
    const TTableInfo* info = fDB->GetTableInfo(t.Name);
    if (!info || info->OrderBy().empty()) continue;
    const std::string order = core::StrIgnoreStringReplace(info->OrderBy(), "BaseAlias", t.Alias,
                                                           core::rfReplaceAll | core::rfIgnoreCase);
    SortText = SortText.empty() ? order : SortText + "," + order;
  }
}

void TQ3DBSQL::WriteSortClauses(std::string& ResultSQL, const std::string& SortText,
                                const std::string& GroupText) {
  // Grouping depends on the sort fields too: without sort text there is no "Group by" either.
  if (SortText.empty()) return;
  if (SortType() == ssGroup)
    ResultSQL += " Group by " + GroupText + " Order by " + SortText;
  else
    ResultSQL += " Order by " + SortText;
}

std::string TQ3DBSQL::SortOrderText(const TSQLOrderField& SortField) {
  return SortField.Order == q3oDesc ? " Desc" : "";
}

bool TQ3DBSQL::GroupsBySortItem(const TSQLOrderField& SortField) {
  // An aggregate may be sorted by, but SQL does not allow it in GROUP BY.
  return !IsAggregateField(SortField.Field);
}

void TQ3DBSQL::AddSortSQL(std::string& ResultSQL) {
  std::set<std::string> written;
  std::string sortText, groupText;
  for (uint16_t s = 0; s < SortFieldCount(); ++s) {
    const TSQLOrderField sf = GetSortField(s);
    const std::string item = SortItemText(sf);
    // Some databases reject a column that occurs twice in ORDER BY. Items are compared as rendered
    // text, ignoring case but without the direction, so after Name ascending a later Name
    // descending is dropped.
    if (!written.insert(UpperText(item)).second) continue;
    if (!sortText.empty()) sortText += " , ";
    sortText += " " + item;
    sortText += SortOrderText(sf);
    if (SortType() == ssGroup && GroupsBySortItem(sf)) {
      if (!groupText.empty()) groupText += " , ";
      groupText += " " + item;
    }
  }
  AddDefaultOrderSQL(sortText);
  WriteSortClauses(ResultSQL, sortText, groupText);
}

// Replaces the field placeholder of each recorded table in the from text by the fields the
// statement uses. For alias T1 with CODE and NAME in use, the placeholder FIELDS_T1 becomes
// "CODE,NAME". A word counts for every recorded table that has a field of that name, whatever
// alias stands before it, so a list may be wider than needed.
void TQ3DBSQL::NarrowStarSelects(std::string& selectText, const std::string& tailText,
                                 std::string& fromText) {
  auto collect = [&](const std::string& text) {
    ForEachWord(text, [&](const std::string& word) {
      for (RStarExpandTable& t : FStarExpandTables) {
        const SqlSchemaField* field = t.Tbl ? t.Tbl->FindField(word) : nullptr;
        if (!field || field->LinkedMultiValue) continue;
        // Names are compared ignoring case, since a derived table must not have the same column
        // twice.
        const bool known = std::any_of(t.Fields.begin(), t.Fields.end(),
                                       [&](const std::string& f) { return SameText(f, word); });
        if (!known) t.Fields.push_back(word);
      }
    });
  };
  collect(selectText);
  collect(tailText);
  for (const RStarExpandTable& t : FStarExpandTables) {
    std::string list;
    for (const std::string& f : t.Fields) list += (list.empty() ? "" : ",") + f;
    // When no field is used, the inner select still needs an item to be valid; the constant keeps
    // its row count.
    if (list.empty()) list = "1";
    fromText = core::StrIgnoreStringReplace(fromText, "/*FIELDS_" + t.TableAlias + "*/", list,
                                            core::rfReplaceAll | core::rfIgnoreCase);
  }
}

}  // namespace kov::sql
