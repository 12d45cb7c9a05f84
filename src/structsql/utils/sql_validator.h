#pragma once

// Checks of table, field and alias names against the session's schema. The
// engine lets a name from a query reach SQL only after one of these checks.

#include <string>

namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

// Answers and never raises; callers raise with the message.
class ISqlValidator {
 public:
  virtual ~ISqlValidator() = default;
  virtual bool IsTableValid(const std::string& ATable, std::string& ErrorMsg) = 0;
  virtual bool IsFieldValid(const std::string& ATable, const std::string& AField,
                            std::string& ErrorMsg) = 0;
};

// Not thread-safe: one thread at a time (its session's thread).
class TSQLObjValidator : public ISqlValidator {
 public:
  explicit TSQLObjValidator(database::TQ3Database* ADB) : fDB(ADB) {}

  // "Table <code> not found in the DB" when the schema lacks it.
  bool IsTableValid(const std::string& ATable, std::string& ErrorMsg) override;
  // "Field <name> for table <code> not found in DB Schema" when the schema
  // has no such stored or calculated field.
  bool IsFieldValid(const std::string& ATable, const std::string& AField,
                    std::string& ErrorMsg) override;
  // One or more word characters (ASCII letters, digits, "_") and nothing
  // else; otherwise "Alias <alias> is not a valid one".
  bool IsAliasValid(const std::string& AAlias, std::string& ErrorMsg) const;

 private:
  database::TQ3Database* fDB;
};

}  // namespace kov::structsql
