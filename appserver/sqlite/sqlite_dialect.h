#pragma once

// The server's own SQL dialect: Oracle's functions and literals (which the
// server database carries as registered functions, see oracle_functions.h)
// in statements SQLite runs. It differs from the Oracle dialect only where
// SQLite's grammar does: joins as ANSI joins in the FROM clause, the row
// limit as a trailing LIMIT, ID lists as literals or bound JSON arrays read
// by json_each, calculated fields always as sub-selects, the current date as
// a function call, null-safe concatenation, and wide texts as plain binds.

#include <string>

#include "sql/dialects/oracle_sql.h"

namespace kov::appserver {

// Not thread-safe: one thread at a time.
class SqliteServerSQL : public sql::Tq3OracleSQL {
 public:
  explicit SqliteServerSQL(sql::TQ3Database* db);

  std::string ConcatSQL(const std::string& String1, const std::string& String2) override;
  std::string DBDate() override;
  std::string UTFSTRING(const std::string& AUTFSTRING) override;

  std::string TopXRowsSelect() override;
  void AddSelectFunctionsSQL(std::string& ResultSQL, bool& SelectDone) override;
  void AddFromSQL(std::string& ResultSQL) override;
  void AddFromFunctionsSQL(std::string& ResultSQL) override;
  void AddWhereJoinSQL(std::string& ResultSQL, bool& WhereDone) override;
  void AddWhereFunctionsSQL(std::string& ResultSQL, bool& WhereDone) override;
  void FinaliseSQL(std::string& ResultSQL) override;

 protected:
  // The IDs as one bound JSON array, "(select value from json_each(:IDLISTn))".
  std::string IDListFunction(const std::string& CommaText) override;
};

}  // namespace kov::appserver
