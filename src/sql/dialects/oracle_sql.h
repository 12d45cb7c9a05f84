#pragma once

// The Oracle dialect: Oracle's functions and date literals, outer joins
// written with "(+)" in the WHERE clause, a flat FROM list in reverse table
// order, a row limit by Rownum around the sorted statement, nulls first in
// ascending order, identifier lists as bind variables or through the IDLIST
// table function, optionally calculated fields computed in grouped derived
// tables, and free-text search as an Oracle Text query.
//
// The application-server driver's generator derives from this class and
// renders with it; every step is a virtual operation it may replace.

#include <string>
#include <vector>

#include "sql/generator/generator.h"

namespace kov::sql {

// Not thread-safe: one thread at a time.
class Tq3OracleSQL : public TQ3DBSQL {
 public:
  explicit Tq3OracleSQL(TQ3Database* db);

  // ---- functions and literals
  std::string GetConectionTestQuery() override;
  std::string modSQL(const std::string& String1, const std::string& String2) override;
  std::string ConcatSQL(const std::string& String1, const std::string& String2) override;
  std::string NullVal(const std::string& AString, const std::string& ValString,
                      core::TFieldType DataType) override;
  std::string DBDate() override;
  std::string IDArray(const std::vector<std::string>& Ids) override;
  std::string IDArrayString(const std::string& Str) override;
  std::string LTDIDArray(int32_t Size, const std::vector<std::string>& Ids) override;
  std::string SQLDate(TDateTime dt) override;
  std::string SQLDateTime(TDateTime dt) override;
  std::string SQLTruncDate(const std::string& DateStr) override;
  std::string SQLDateToChar(const std::string& FieldName, const std::string& DateFormat) override;
  std::string SQLIsBlankString(const std::string& ValStr) override;
  int32_t maxRecordsToRetrieve() override;
  std::string SQLBoolConditionToValue(const std::string& BoolCondition) override;
  std::string DegoogleSQL(const std::string& SearchText) override;
  // The text is bound as a wide-string parameter and converted there.
  std::string UTFSTRING(const std::string& AUTFSTRING) override;

  // ---- statement steps
  std::string TopXRowsSelect() override;
  void AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone) override;
  void AddFromSQL(std::string& ResultSQL) override;
  void AddFromFunctionsSQL(std::string& ResultSQL) override;
  void AddWhereJoinSQL(std::string& ResultSQL, bool& WhereDone) override;
  void AddWhereFunctionsSQL(std::string& ResultSQL, bool& WhereDone) override;
  // Ascending entries put nulls first; a grouped statement groups by every
  // ordered entry.
  std::string SortOrderText(const TSQLOrderField& SortField) override;
  bool GroupsBySortItem(const TSQLOrderField&) override { return true; }
  void FinaliseSQL(std::string& ResultSQL) override;
  bool AddTableConditionsToMainCondition() override;

 protected:
  // The select list of a conditioned table's sub-select: "*", or the
  // placeholder the select-star narrowing fills for a schema table.
  std::string SubSelectList(const TSQLTable& Table, const TTableInfo* Info);
  // The ID list through the IDLIST table function, its text bound as a new
  // string parameter.
  virtual std::string IDListFunction(const std::string& CommaText);

 private:
  // Calculated fields computed in grouped derived tables of the FROM
  // clause: the calculated-field entries whose table and field are known.
  struct FromClauseCalcField {
    int32_t Position;
    TSQLField Field;
    const TTableInfo* Tbl;
    const TTableFunctionFieldInfo* Fn;
  };
  std::vector<FromClauseCalcField> FromClauseCalcFields();
  std::string GroupedCalcSelect(const std::string& LinkName, const std::string& CalcName,
                                const TTableFunctionFieldInfo& Fn, TDateTime Start, TDateTime End);
};

}  // namespace kov::sql
