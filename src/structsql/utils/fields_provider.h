#pragma once

// The schema field lists of the engine: what a table's "all fields" are, its
// id and change-count fields, and the fields that describe multi-value
// values.

#include <string>
#include <vector>

#include "core/db/security.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::structsql {

// Every operation raises InvalidSQLQueryTableNotFoundInDBException
// ("Table: <code> not found in DB schema") for a table the schema lacks.
class ISqlFieldsProvider {
 public:
  virtual ~ISqlFieldsProvider() = default;
  virtual std::vector<std::string> GetAllFields(const std::string& ATableName) = 0;
  virtual std::vector<std::string> GetMultivalueDefaultFields(const std::string& ATableName) = 0;
  virtual std::string GetIdField(const std::string& ATableName) = 0;
  virtual std::string GetChangeCountField(const std::string& ATableName) = 0;
  virtual std::vector<std::string> GetMultivalueLinkFields(const std::string& ATableName) = 0;
  virtual bool IsDateSensitive(const std::string& ATableName, const std::string& AFieldName) = 0;
};

// Not thread-safe: one thread at a time (its session's thread).
class TSqlFieldsProvider : public ISqlFieldsProvider {
 public:
  explicit TSqlFieldsProvider(database::TQ3Database* ADB) : FDB(ADB) {}

  // The stored single-value fields the user may read, in schema order, then
  // the change-count field <code>_CHANGE_COUNT unless already listed.
  std::vector<std::string> GetAllFields(const std::string& ATableName) override;
  // The id field, then the description field when the table stores it.
  std::vector<std::string> GetMultivalueDefaultFields(const std::string& ATableName) override;
  std::string GetIdField(const std::string& ATableName) override;
  // The id field's name with "_ID" replaced by "_CHANGE_COUNT".
  std::string GetChangeCountField(const std::string& ATableName) override;
  // The id field, then <code>_START when the table stores it.
  std::vector<std::string> GetMultivalueLinkFields(const std::string& ATableName) override;
  // A calculated field that depends on a date window.
  bool IsDateSensitive(const std::string& ATableName, const std::string& AFieldName) override;

  // A yes/no flag: a name of five or more characters ending in "_BIT" on an
  // integer column.
  static bool IsBoolean(const schema::TFieldInfo* AFieldInfo);

 private:
  schema::TTableInfo& Table(const std::string& ATableName);

  database::TQ3Database* FDB;
  core::TSecurity FRequiredSecurity{core::scRead};
};

}  // namespace kov::structsql
