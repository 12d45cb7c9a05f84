/*
 * Checks table, field and alias names from a query before they are used. Each check returns true
 * or fills ErrorMsg and returns false; on success ErrorMsg keeps its earlier content, so callers
 * must go by the result.
 */
#include "structsql/utils/sql_validator.h"

#include <algorithm>

#include "structsql/utils/schema_names.h"

namespace kov::structsql {

namespace {

// ASCII only, whatever the locale.
bool IsWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool TSQLObjValidator::IsTableValid(const std::string& ATable, std::string& ErrorMsg) {
  if (ExactSchemaTable(*fDB, ATable) != nullptr) return true;
  ErrorMsg = "Table " + ATable + " not found in the DB";
  return false;
}

bool TSQLObjValidator::IsFieldValid(const std::string& ATable, const std::string& AField,
                                    std::string& ErrorMsg) {
  if (ExactSchemaField(*fDB, ATable, AField) != nullptr) return true;
  ErrorMsg = "Field " + AField + " for table " + ATable + " not found in DB Schema";
  return false;
}

bool TSQLObjValidator::IsAliasValid(const std::string& AAlias, std::string& ErrorMsg) const {
  // all_of is true for an empty range, hence the separate test for an empty alias.
  if (!AAlias.empty() && std::all_of(AAlias.begin(), AAlias.end(), IsWordCharacter)) return true;
  ErrorMsg = "Alias " + AAlias + " is not a valid one";
  return false;
}

}  // namespace kov::structsql
