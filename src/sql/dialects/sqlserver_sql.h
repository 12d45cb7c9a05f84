#pragma once

// The SQL Server dialect: the generic statement shape with a TOP row
// limit, temporary evaluation tables, the database's Greatest and Least
// helper functions when it has them, national string literals, configured
// date literals, CONVERT date styles and full-text ISABOUT terms.

#include <string>
#include <vector>

#include "sql/generator/generator.h"

namespace kov::sql {

// Decode as a CASE expression: Case x when m1 then r1 ... [else d] end.
std::string SQLCaseDecode(const std::vector<std::string>& Args);

// Not thread-safe: one thread at a time.
class TQ3SQLServerSQL : public TQ3DBSQL {
 public:
  explicit TQ3SQLServerSQL(TQ3Database* db);

  std::string modSQL(const std::string& String1, const std::string& String2) override;
  std::string NullVal(const std::string& AString, const std::string& ValString,
                      core::TFieldType DataType) override;
  std::string DBDate() override;
  // SQL Server before 2017 has no TRIM.
  std::string TrimSQL(const std::string& AString) override {
    return "LTrim(RTrim(" + AString + "))";
  }
  std::string Decode(const std::vector<std::string>& Params) override;
  std::string LeastVal(const std::string& String1, const std::string& String2,
                       core::TFieldType DataType) override;
  std::string GreatestVal(const std::string& String1, const std::string& String2,
                          core::TFieldType DataType) override;
  std::string CastType(const std::string& ValString, core::TFieldType DataType) override;
  std::string SQLString(const std::string& Str) override;
  std::string SQLDate(TDateTime dt) override;
  std::string SQLDateTime(TDateTime dt) override;
  std::string SQLTruncDate(const std::string& DateStr) override;
  std::string SQLDateToChar(const std::string& FieldName, const std::string& DateFormat) override;
  std::string SQLBooleanFieldValue(bool bool_value) override;
  int32_t maxRecordsToRetrieve() override;
  std::string GetEvalTableSQL(const std::string& ATableName) override;
  bool IgnorePRMBuildingCalcFields() override { return false; }
  void FinaliseAggregateFunctionsSQL(std::string& ResultSQL) override;
  std::string TopXRowsSelect() override;
  std::string StoredFnPrefix() override { return "DBO."; }
  std::string DegoogleSQL(const std::string& SearchText) override;

 protected:
  std::string NamedTableText(const std::string& Name) override;
  std::string ConditionedTableText(const std::string& Source, const TSQLTable& Table) override;

 private:
  // The helper function Kind + type name, Kind + "Variant", or a CASE
  // comparing with Op.
  std::string Extreme(const char* Kind, const char* Op, const std::string& A, const std::string& B,
                      core::TFieldType DataType);
};

}  // namespace kov::sql
