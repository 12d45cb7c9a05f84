#pragma once

// The SQL dialect the application-server driver hands out: the Oracle
// dialect with the expressions whose text differs between databases
// written as portable macros, which the server's generator expands for its
// own database.

#include <string>
#include <vector>

#include "sql/dialects/oracle_sql.h"

namespace kov::appclient {

// Not thread-safe: one thread at a time (an SQL object's rule).
class TClientDBSQL : public sql::Tq3OracleSQL {
 public:
  explicit TClientDBSQL(sql::TQ3Database* db) : Tq3OracleSQL(db) {}

  // "_MOD(a, b)"
  std::string modSQL(const std::string& String1, const std::string& String2) override;
  // "_" before the generic "Decode(a,b,...)"
  std::string Decode(const std::vector<std::string>& Params) override;
  // "_CONCAT(a, b)"
  std::string ConcatSQL(const std::string& String1, const std::string& String2) override;
  // "_UPPER(a)"
  std::string UppercaseSQL(const std::string& AString) override;
  // "_NULLVALUE(a, v)"; the type is the server's business.
  std::string NullVal(const std::string& AString, const std::string& ValString,
                      core::TFieldType DataType) override;
  // "_DBDATE()"
  std::string DBDate() override;
};

}  // namespace kov::appclient
