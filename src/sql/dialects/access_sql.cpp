/*
 * Renders select statements for Access and, when fHasFnFields is set once the select part is
 * written, turns them into a script of several statements around a temporary table. SQL() draws
 * the table's name, writes the select part, then either finishes a single statement or hands the
 * text to RenderScript. There the calculated fields' sub-queries are rendered first, because
 * GetBaseField and GetConstituentFields collect from them the columns the temporary table needs.
 * The UPDATE statements then fill those columns, and date markers are replaced last, over the
 * finished text.
 */
#include "sql/dialects/access_sql.h"

#include <random>

#include "core/text/string_utils.h"
#include "sql/dialects/date_pattern.h"
#include "sql/expressions/text_case.h"
#include "sql/generator/schema_view.h"

namespace kov::sql {

namespace {

bool IsCalcEntry(const TSQLField& f) { return StartsWithNoCase(f.Field, "Q3Calcfn_"); }

std::string Bracketed(const std::string& name) { return "[" + name + "]"; }

}  // namespace

Tq3AccessSQL::Tq3AccessSQL(TQ3Database* db) : TQ3DBSQL(db) {}

int32_t Tq3AccessSQL::DrawTempTableNumber() {
  // Each thread seeds its own engine on first use, so drawing a number needs no lock. Both ends of
  // the range can be drawn; a clash between two table names is unlikely but not ruled out.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, 2147483646)(engine);
}

std::string Tq3AccessSQL::NullVal(const std::string& AString, const std::string& ValString,
                                  core::TFieldType) {
  return "iif((" + AString + ") is null, " + ValString + ", " + AString + ")";
}

// Params holds the tested value, then pairs of match and result, then an optional default. Four
// entries fit a single iif. With x, 1, A, 2, B, C the loop writes the pairs for 1 and 2 and stops
// at i = 5, which equals high, so C is added behind True as the default. With x, 1, A, 2, B it
// stops at i = 5 past high = 4, and no default is written.
std::string Tq3AccessSQL::Decode(const std::vector<std::string>& Params) {
  const std::vector<std::string>& a = Params;
  if (a.size() == 4) return "iif(" + a[0] + " = " + a[1] + ", " + a[2] + ", " + a[3] + ")";
  std::string out = "Switch ( ";
  if (a.empty()) return out + ")";
  const size_t high = a.size() - 1;
  size_t i = 1;
  for (; i < high; i += 2) out += (i > 1 ? "," : "") + a[0] + " = " + a[i] + ", " + a[i + 1] + " ";
  if (i == high) out += ", True, " + a[high];
  return out + ")";
}

std::string Tq3AccessSQL::LeastVal(const std::string& String1, const std::string& String2,
                                   core::TFieldType) {
  // Access takes a null test in iif as false, so a null on either side yields String2, here and in
  // GreatestVal.
  return "iif(" + String1 + "<" + String2 + "," + String1 + "," + String2 + ")";
}

std::string Tq3AccessSQL::GreatestVal(const std::string& String1, const std::string& String2,
                                      core::TFieldType) {
  return "iif(" + String1 + ">" + String2 + "," + String1 + "," + String2 + ")";
}

std::string Tq3AccessSQL::SQLDate(TDateTime dt) {
  // The three numbers are the arguments year, month and day, as in DateSerial(2024, 03, 05), so
  // the time of day is dropped.
  return "DateSerial(" + FormatSqlDate("yyyy, mm, dd", dt) + ")";
}

void Tq3AccessSQL::AddDateParametersToString(std::string& AString, TDateTime StartDt,
                                             TDateTime EndDt, const std::string&) {
  const core::TReplaceFlags all = core::rfReplaceAll | core::rfIgnoreCase;
  AString = core::StrIgnoreStringReplace(AString, "#START", SQLDate(StartDt), all);
  AString = core::StrIgnoreStringReplace(AString, "#END", SQLDate(EndDt), all);
}

// Called while a sub-query is rendered: it records the field and returns the name its column will
// have in the temporary table. RenderScript must build that name in the same way, table alias,
// underscore, field. The record is upper case so that spellings differing only in case give one
// column.
std::string Tq3AccessSQL::GetBaseField(const std::string& BaseField, const std::string& TblAlias) {
  const TBaseFieldRecord record{UpperText(TblAlias), UpperText(BaseField)};
  bool known = false;
  for (const TBaseFieldRecord& r : fBaseFieldsArray)
    known = known || (r.Table == record.Table && r.Field == record.Field);
  if (!known) fBaseFieldsArray.push_back(record);
  return Bracketed(TblAlias + "_" + BaseField);
}

// The position in fConstituentFields is the column's number: the third distinct sub-query is
// CSTFLDALS2. AddSelectFunctionsSQL and RenderScript rebuild the name from the same index, so
// entries must not be reordered or removed while a script is being rendered.
std::string Tq3AccessSQL::AddConstituentFieldGetAlias(const std::string& ConstituentFieldSQL) {
  size_t p = 0;
  while (p < fConstituentFields.size() && !SameText(fConstituentFields[p], ConstituentFieldSQL))
    ++p;
  if (p == fConstituentFields.size()) fConstituentFields.push_back(ConstituentFieldSQL);
  return "CSTFLDALS" + std::to_string(p);
}

// Each calculated field named in the text becomes a column of the
// temporary table that an UPDATE fills before the field itself.
std::string Tq3AccessSQL::GetConstituentFields(const TTableInfo* Tbl, const std::string& TblAlias,
                                               const std::string& Calc) {
  return ReplaceWords(Calc, [&](const std::string& word, size_t) {
    bool totals = false;
    const TTableFunctionFieldInfo* fn = nullptr;
    const std::string text =
        GetSubQueryForFnField(Tbl, TblAlias, word, totals, fn, true, std::string(), true);
    // Only a word that the table knows as a calculated field is moved to a column of its own; for
    // other words the text returned above is put in place directly.
    const bool isCalc = Tbl && Tbl->GetFunctionFieldInfo(word);
    return isCalc ? AddConstituentFieldGetAlias(text) : text;
  });
}

std::string Tq3AccessSQL::ExpandOutFnFields(const std::string& AString) {
  return MapFnFieldAliases(AString, [](const std::string& alias) { return Bracketed(alias); });
}

void Tq3AccessSQL::AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone) {
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    if (f.Table.empty()) {
      if (SelectDone) {
        ResultSQL += ", ";
      } else {
        ResultSQL += "Select " + TopXRowsSelect();
        SelectDone = true;
      }
      ResultSQL += '(' + ExpandOutFnFields(f.Field) + ") as " + Bracketed(f.Alias);
      fHasFnFields = true;
      // Positions count from 1. SQL() fills the map with 0, so 0 marks an entry that was given no
      // place.
      FieldOrderMap[i] = NextFieldOrder++;
    } else if (IsCalcEntry(f)) {
      fHasFnFields = true;
      // In a script the sub-query is already in fFnSubQueries, and the cached text is the one the
      // later UPDATE uses.
      const auto cached = fFnSubQueries.find(i);
      const std::string text =
          cached != fFnSubQueries.end() ? cached->second : GetSubQueryForFnFieldAlias(f.Alias);
      // An entry with no sub-query gets no column, and RenderScript likewise writes no UPDATE for
      // it.
      if (text.empty()) continue;
      // The 0.0 is a placeholder that makes the new column numeric; the UPDATE puts the real value
      // there.
      ResultSQL += (SelectDone ? ", " : "Select ") + std::string("0.0 as ") + Bracketed(f.Alias);
      SelectDone = true;
      FieldOrderMap[i] = NextFieldOrder++;
    }
  }
  for (size_t j = 0; j < fConstituentFields.size(); ++j)
    ResultSQL += ", 0.0 as CSTFLDALS" + std::to_string(j) + " ";
}

void Tq3AccessSQL::AddWhereConditionSQL(std::string& ResultSQL, bool& WhereDone) {
  // With calculated fields the condition applies to the temporary table.
  if (!fHasFnFields) TQ3DBSQL::AddWhereConditionSQL(ResultSQL, WhereDone);
}

void Tq3AccessSQL::AddTempTableWhereConditionSQL(std::string& ResultSQL) {
  if (Condition().empty()) return;
  // Calculated fields are turned into bracketed aliases first, then the loop does the same for
  // qualified names: with table T, field AGE and alias YEARS, T.AGE > 5 becomes [YEARS] > 5. The
  // source tables are not part of this select, so their qualified names would not resolve.
  std::string where = " where (" + ExpandOutFnFields(Condition()) + ")";
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    if (f.Table.empty()) continue;
    where = core::StrIgnoreStringReplace(where, f.Table + "." + f.Field, Bracketed(f.Alias),
                                         core::rfReplaceAll | core::rfIgnoreCase);
  }
  ResultSQL += where;
}

std::string Tq3AccessSQL::SQL() {
  FieldOrderMap.assign(FieldCount(), 0);
  NextFieldOrder = 1;
  fTempTable = "TempTab" + std::to_string(DrawTempTableNumber());
  fConstituentFields.clear();
  fFnSubQueries.clear();
  fHasFnFields = false;
  NextFnParam = 0;
  fFnParamDates.clear();
  // Actions other than a select give an empty string.
  if (Action() != saSelect) return std::string();

  AddHistoryJoinsToSQL();
  std::string result;
  bool selectDone = false;
  AddSelectSQL(result, selectDone);
  if (fHasFnFields) return RenderScript(std::move(result));

  AddFromSQL(result);
  AddFromFunctionsSQL(result);
  bool whereDone = false;
  AddWhereJoinSQL(result, whereDone);
  AddWhereHistoryJoinSQL(result, whereDone);
  AddWhereConditionSQL(result, whereDone);
  AddSortSQL(result);
  ExpandOutIndependantSQL(result);
  AddDateParametersToString(result, StartDate(), EndDate(), std::string());
  return result;
}

std::string Tq3AccessSQL::RenderScript(std::string Select) {
  // The sub-queries first: they register the base fields the temporary
  // table must carry and the constituents it fills.
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    const TSQLField f = GetField(i);
    if (!f.Table.empty() && IsCalcEntry(f)) fFnSubQueries[i] = GetSubQueryForFnFieldAlias(f.Alias);
  }
  std::string result = std::move(Select);
  // Select may arrive empty, when the entries yielded no plain column; the first column written
  // then has to supply the Select keyword itself.
  bool selectDone = !result.empty();
  for (const TBaseFieldRecord& r : fBaseFieldsArray) {
    if (selectDone) {
      result += ",";
    } else {
      result += "Select " + TopXRowsSelect();
      selectDone = true;
    }
    result += "[" + r.Table + "].[" + r.Field + "] as [" + r.Table + "_" + r.Field + "]";
  }
  AddSelectFunctionsSQL(result, selectDone);
  result += " INTO " + fTempTable;
  AddFromSQL(result);
  AddFromFunctionsSQL(result);
  bool whereDone = false;
  AddWhereJoinSQL(result, whereDone);
  AddWhereHistoryJoinSQL(result, whereDone);
  AddWhereConditionSQL(result, whereDone);
  result += ";";
  // Constituents are filled before the calculated fields, because the fields' sub-queries read the
  // CSTFLDALS columns and would otherwise see the 0.0 placeholders.
  for (size_t j = 0; j < fConstituentFields.size(); ++j)
    result += "Update " + fTempTable + " set CSTFLDALS" + std::to_string(j) + " = (" +
              fConstituentFields[j] + ") ;";
  for (const auto& [position, text] : fFnSubQueries)
    if (!text.empty())
      result += "Update " + fTempTable + " set [" +
                GetField(static_cast<uint16_t>(position)).Alias + "] = (" + text + ") ;";
  // The markers split the script into phases: building and filling the table before opening, the
  // one select that returns rows, and the drop after closing. Condition and sort are appended
  // while that select is still the end of the text, so they must come before the AFTERCLOSE part.
  result = ">>BEFOREOPEN;" + result + ">>OPEN" + ";Select * from " + fTempTable + " ";
  AddTempTableWhereConditionSQL(result);
  AddSortSQL(result);
  result += ";>>AFTERCLOSE;Drop Table " + fTempTable + ";";
  ExpandOutIndependantSQL(result);
  AddDateParametersToString(result, StartDate(), EndDate(), std::string());
  return result;
}

}  // namespace kov::sql
