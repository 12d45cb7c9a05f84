#pragma once

// Parts of the JSON query language for code outside the engine: a filter
// node as the text of a condition on one table, and a checked list of a
// table's field names.

#include <memory>
#include <string>
#include <vector>

#include "core/json/json.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

// Not thread-safe: one thread at a time (its session's thread, which must be
// the session registered for it).
class TSqlConditionBuilder {
 public:
  explicit TSqlConditionBuilder(database::TQ3Database* ADB) : FDB(ADB) {}
  // The condition of AJson's "filter" on the table ATable, fields named by
  // "table" and "field", values in the text as "_PRM" macros.
  std::string GetConditionFromJson(const core::Json& AJson, const std::string& ATable);

 private:
  database::TQ3Database* FDB;
};

// Not thread-safe: one thread at a time.
class TSQLStringListBuilder {
 public:
  explicit TSQLStringListBuilder(database::TQ3Database* ADB) : FDB(ADB) {}
  // The names of "fields", each checked to be a field of "table"; null when
  // either key is missing.
  std::unique_ptr<std::vector<std::string>> FieldsToStrings(const core::Json& AJSON);

 private:
  database::TQ3Database* FDB;
};

}  // namespace kov::structsql
