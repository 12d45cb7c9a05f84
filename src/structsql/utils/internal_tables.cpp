/*
 * Finds a table's in-memory object by way of the calling thread's registered session. Standard
 * exceptions are swallowed, so callers see a failure only as null, and TableExist reports it as
 * false.
 */
#include "structsql/utils/internal_tables.h"

#include "database/session.h"
#include "entity/attributes/table_records.h"
#include "platform/exception.h"
#include "schema/records/internal_table.h"
#include "sql/db_con_factory.h"
#include "structsql/utils/engine_log.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

schema::TInternalTable* getInternalTable(const std::string& ATable) {
  try {
    auto* db = dynamic_cast<database::TQ3Database*>(sql::TDbConFactory::getInstance());
    if (db != nullptr) {
      schema::TTableInfo* info = ExactSchemaTable(*db, ATable);
      // An unknown code is an ordinary answer and returns before the log line; a null from
      // TableRecords falls through to it.
      if (info == nullptr) return nullptr;
      if (schema::TInternalTable* table = entity::TableRecords(*db, *info)) return table;
    }
  } catch (const std::exception&) {
  }
  EngineLogDebug("getInternalTable: Unable to get table information for: " + ATable);
  return nullptr;
}

bool TableExist(const std::string& ATable) { return getInternalTable(ATable) != nullptr; }

}  // namespace kov::structsql
