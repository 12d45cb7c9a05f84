/*
 * Picks the builder class for an object type and binds a new instance to the caller's SQL object
 * and session. The output factory gives the result to its query reader.
 */
#include "structsql/factory/object_builders.h"

#include <string>

#include "structsql/builder/grouping_builder.h"
#include "structsql/builder/list_id_builder.h"
#include "structsql/builder/no_filter_builder.h"
#include "structsql/builder/sql_obj_builder.h"
#include "structsql/errors/engine_exceptions.h"

namespace kov::structsql {

std::shared_ptr<ISqlBuilder> CreateObjBuilder(TObjType AObjType, sql::Tq3SQL& ASqlObj,
                                              database::TQ3Database* DB) {
  switch (AObjType) {
    case SQL_OBJECT:
      return std::make_shared<TSQLObjBuilder>(&ASqlObj, DB);
    case SQL_OBJECT_LISTID:
      return std::make_shared<TSQLListIdObjBuilder>(&ASqlObj, DB);
    case SQL_OBJECT_NO_FILTER:
      return std::make_shared<TSQLNoFilterObjBuilder>(&ASqlObj, DB);
    case SQL_OBJECT_FOR_GROUPING:
      return std::make_shared<TSQLForGroupingObjBuilder>(&ASqlObj, DB);
    // Reached by a value cast into the enum from outside its range; the message shows it as a
    // number, for example 4.
    default:
      throw InvalidSQLQueryException("No SQL object builder for object type " +
                                     std::to_string(AObjType));
  }
}

}  // namespace kov::structsql
