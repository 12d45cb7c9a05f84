#pragma once

// Refuses a foreign key that names no row: the server keeps no foreign-key
// constraints, so a child written with a made-up parent id would be stored
// dangling. The check reads through the writer's own session, inside its
// transaction, so a parent written earlier in the same batch is found.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TTableInfo;
}

namespace kov::structsql {

// A key a write is about to store: the column, the row it must name.
struct TForeignKey {
  std::string Field;
  std::string MasterTable;
  std::string MasterField;
  int64_t Value = 0;
};

// Not thread-safe: one update run at a time.
class TForeignKeyCheck {
 public:
  explicit TForeignKeyCheck(database::TQ3Database* ADB) : FDB(ADB) {}

  // The master table and its key field of the column's many-to-one link,
  // or, for a column the schema declares no link for, of the table its name
  // points at (the rule the engine's join finding uses); false for a column
  // that links to no table.
  static bool MasterOf(database::TQ3Database& ADB, schema::TTableInfo* ATable,
                       const std::string& AField, std::string& AMasterTable,
                       std::string& AMasterField);
  // The table the entries of a multi-valued (history or set-of-links)
  // column name and its key field; false for any other column.
  static bool LinkedTableOf(database::TQ3Database& ADB, schema::TTableInfo* ATable,
                            const std::string& AField, std::string& ALinkedTable,
                            std::string& ALinkedField);
  // Raises StructuredSQLEntityPersistException naming the field and the
  // missing row when the master table has no row with the key AValue.
  void Check(const std::string& AField, const std::string& AMasterTable,
             const std::string& AMasterField, int64_t AValue);
  void Check(const TForeignKey& AKey) {
    Check(AKey.Field, AKey.MasterTable, AKey.MasterField, AKey.Value);
  }

 private:
  database::TQ3Database* FDB;
  // Keys found so far in this run: one look-up per parent row.
  std::set<std::pair<std::string, int64_t>> FFound;
};

}  // namespace kov::structsql
