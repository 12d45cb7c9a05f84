#pragma once

// The schema entries of names from a query. The schema itself matches names
// without regard to case; the engine compares them exactly, so a query names
// a table or field only by its schema spelling.

#include <string>

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::structsql {

// The table of exactly that code, or null.
schema::TTableInfo* ExactSchemaTable(database::TQ3Database& ADb, const std::string& ATable);
// The stored or calculated field of exactly that name in that table, or null.
schema::TFieldInfo* ExactSchemaField(database::TQ3Database& ADb, const std::string& ATable,
                                     const std::string& AField);

}  // namespace kov::structsql
