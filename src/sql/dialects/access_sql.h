#pragma once

// The dialect of desktop database files of the Access kind. A statement
// without calculated fields keeps the generic shape with Access functions
// and bracketed aliases. A statement with calculated fields becomes a script
// for the query object: the base rows are copied into a temporary table,
// each calculated field and each of its constituents is filled by an UPDATE
// with a correlated sub-query, the rows are selected from the temporary
// table with the condition and sort, and the table is dropped on close.

#include <map>
#include <string>
#include <vector>

#include "sql/generator/generator.h"

namespace kov::sql {

// A base field a calculated-field sub-query links on, upper case.
struct TBaseFieldRecord {
  std::string Table;
  std::string Field;
};

// Not thread-safe: one thread at a time.
class Tq3AccessSQL : public TQ3DBSQL {
 public:
  explicit Tq3AccessSQL(TQ3Database* db);

  std::string GetPreAlias() const override { return "["; }
  std::string GetPostAlias() const override { return "]"; }
  std::string SQL() override;
  std::string UppercaseSQL(const std::string& AString) override { return AString; }
  std::string NullVal(const std::string& AString, const std::string& ValString,
                      core::TFieldType DataType) override;
  std::string Decode(const std::vector<std::string>& Params) override;
  std::string LeastVal(const std::string& String1, const std::string& String2,
                       core::TFieldType DataType) override;
  std::string GreatestVal(const std::string& String1, const std::string& String2,
                          core::TFieldType DataType) override;
  std::string SQLDate(TDateTime dt) override;
  // Date markers become date literals; no parameter is made and the
  // parameter string is not applied.
  void AddDateParametersToString(std::string& AString, TDateTime StartDt, TDateTime EndDt,
                                 const std::string& ParameterString) override;
  std::string GetConstituentFields(const TTableInfo* Tbl, const std::string& TblAlias,
                                   const std::string& Calc) override;
  void AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone) override;
  void AddWhereConditionSQL(std::string& ResultSQL, bool& WhereDone) override;
  std::string ExpandOutFnFields(const std::string& AString) override;
  std::string GetBaseField(const std::string& BaseField, const std::string& TblAlias) override;

  // The temporary-table column of a constituent sub-query, registering it
  // once (compared ignoring case).
  std::string AddConstituentFieldGetAlias(const std::string& ConstituentFieldSQL);
  // The condition of the select from the temporary table, with the select
  // entries' columns named by their aliases.
  void AddTempTableWhereConditionSQL(std::string& ResultSQL);

  const std::vector<TBaseFieldRecord>& BaseFields() const { return fBaseFieldsArray; }

 protected:
  // The number in the temporary table's name, drawn anew for each script.
  virtual int32_t DrawTempTableNumber();

 private:
  std::string RenderScript(std::string Select);

  std::vector<TBaseFieldRecord> fBaseFieldsArray;
  std::vector<std::string> fConstituentFields;
  // The calculated fields' sub-queries of the script being rendered, by
  // select position: rendered before the select part so that the base
  // fields they link on are columns of the temporary table.
  std::map<int32_t, std::string> fFnSubQueries;
  std::string fTempTable;
};

}  // namespace kov::sql
