// Calculated fields of the Oracle dialect computed in the FROM clause: each
// one is a grouped derived table joined by "(+)" on its link column, for
// databases that cannot run the correlated sub-queries of the select list.

#include "platform/exception.h"
#include "sql/data_layer_settings.h"
#include "sql/dialects/oracle_sql.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

// Oracle compares quoted names with case, so a column must be read with exactly the spelling under
// which its derived table defined it.
constexpr const char* kQ = "\"";

// A composite calculation with each word read from the constituent's
// derived table (null counting as 0); Words gets the distinct words in order
// of first use.
std::string CompositeCalc(const std::string& Calc, std::vector<std::string>& Words) {
  return ReplaceWords(Calc, [&](const std::string& word, size_t) {
    bool known = false;
    for (const std::string& w : Words) known = known || SameText(w, word);
    if (!known) Words.push_back(word);
    return std::string("nvl(") + kQ + word + kQ + ",0)";
  });
}

}  // namespace

// The FROM and WHERE steps both walk this list. Position is the entry's place in the select list
// and numbers its FFLK link column, so the two steps agree on the names.
std::vector<Tq3OracleSQL::FromClauseCalcField> Tq3OracleSQL::FromClauseCalcFields() {
  std::vector<FromClauseCalcField> found;
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TTableFunctionFieldInfo* fn = GetFunctionFieldInfoForField(i);
    if (!fn) continue;
    const TSQLField f = GetField(i);
    const TTableInfo* tbl = GetTblInfoforTblDescr(f.Table);
    if (tbl) found.push_back(FromClauseCalcField{i, f, tbl, fn});
  }
  return found;
}

// Builds one derived table with a row per link value. The dates are put into calculation, source
// and condition here, since each entry may have its own period.
std::string Tq3OracleSQL::GroupedCalcSelect(const std::string& LinkName,
                                            const std::string& CalcName,
                                            const TTableFunctionFieldInfo& Fn, TDateTime Start,
                                            TDateTime End) {
  auto dated = [&](std::string text) {
    AddDateParametersToString(text, Start, End, std::string());
    return text;
  };
  std::string calc = dated(Fn.Calc);
  // The lower limit is applied first and the upper one around it. With limits 0 and 100, -5 gives
  // 0 and 250 gives 100; if the limits cross, the maximum wins.
  if (!Fn.MinValue.empty()) calc = "Greatest(" + Fn.MinValue + "," + calc + ")";
  if (!Fn.MaxValue.empty()) calc = "Least(" + Fn.MaxValue + "," + calc + ")";
  std::string out = "(Select " + Fn.Link + " as " + LinkName + ", " + calc + " as " + kQ +
                    CalcName + kQ + " from " + dated(Fn.From);
  const std::string condition = dated(Fn.Condition);
  if (!condition.empty()) out += " where " + condition;
  return out + " Group By " + Fn.Link + ")";
}

void Tq3OracleSQL::AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone) {
  // The FROM and WHERE steps test the same setting. The three must agree, as the alias selected
  // below exists only if the derived table is joined.
  if (!DataLayerSettings().UsePre8ifunctionFields) {
    TQ3DBSQL::AddSelectFunctionsSQL(ResultSQL, SelectDone);
    return;
  }
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TTableFunctionFieldInfo* fn = GetFunctionFieldInfoForField(i);
    if (!fn) continue;
    fHasFnFields = true;
    if (SelectDone) {
      ResultSQL += ", ";
    } else {
      ResultSQL += "Select " + TopXRowsSelect();
      SelectDone = true;
    }
    const std::string alias = '"' + GetField(i).Alias + kQ;
    // The null value is applied out here because a row without a match in the outer-joined derived
    // table has null in this column, which nothing inside that table could replace.
    ResultSQL += (fn->NullValue.empty() ? alias : NullVal(alias, fn->NullValue, core::ftUnknown)) +
                 " as " + alias;
    FieldOrderMap[i] = NextFieldOrder++;
  }
}

void Tq3OracleSQL::AddFromFunctionsSQL(std::string& ResultSQL) {
  if (!DataLayerSettings().UsePre8ifunctionFields) return;
  for (const FromClauseCalcField& e : FromClauseCalcFields()) {
    // One date set on the entry is enough for its period to replace both dates of the statement.
    const bool ownPeriod = e.Field.StartDate != 0 || e.Field.EndDate != 0;
    const TDateTime start = ownPeriod ? e.Field.StartDate : StartDate();
    const TDateTime end = ownPeriod ? e.Field.EndDate : EndDate();
    const std::string link = "FFLK" + std::to_string(e.Position);
    if (!e.Fn->From.empty()) {
      ResultSQL += ',' + GroupedCalcSelect(link, e.Field.Alias, *e.Fn, start, end);
      continue;
    }
    // Without a source of its own the field is composite: each distinct word becomes a grouped
    // table, and the calculation runs over their columns. Limits of the parts are applied inside
    // GroupedCalcSelect, those of the composite on the result.
    std::vector<std::string> words;
    std::string calc = CompositeCalc(e.Fn->Calc, words);
    if (!e.Fn->MinValue.empty()) calc = "Greatest(" + calc + "," + e.Fn->MinValue + ")";
    if (!e.Fn->MaxValue.empty()) calc = "Least(" + calc + "," + e.Fn->MaxValue + ")";
    std::string text =
        ", (Select (" + calc + ") as " + kQ + e.Field.Alias + kQ + ", SFFLK0 as " + link;
    for (size_t j = 0; j < words.size(); ++j) {
      const TTableFunctionFieldInfo* part = e.Tbl->GetFunctionFieldInfo(words[j]);
      if (!part) throw Exception("Unknown field " + words[j]);
      text += (j ? " , " : " from ") +
              GroupedCalcSelect("SFFLK" + std::to_string(j), words[j], *part, start, end);
    }
    // Chains each part to the next: three words give SFFLK0=SFFLK1(+) and SFFLK1=SFFLK2(+). The
    // first word's table drives the join and supplies the link column, so links found there stay
    // even when a later part has no row.
    for (size_t j = 0; j + 1 < words.size(); ++j)
      text += (j ? " and " : " where ") + std::string("SFFLK") + std::to_string(j) + "=SFFLK" +
              std::to_string(j + 1) + "(+)";
    ResultSQL += text + ")";
  }
}

void Tq3OracleSQL::AddWhereFunctionsSQL(std::string& ResultSQL, bool& WhereDone) {
  if (!DataLayerSettings().UsePre8ifunctionFields) return;
  for (const FromClauseCalcField& e : FromClauseCalcFields()) {
    ResultSQL += WhereDone ? " and " : " where ";
    WhereDone = true;
    // The "(+)" stands on the derived table's side, so records with no calculated value stay in
    // the result.
    ResultSQL += " FFLK" + std::to_string(e.Position) + " (+)= " + e.Field.Table + "." +
                 e.Tbl->IDFieldName();
  }
}

}  // namespace kov::sql
