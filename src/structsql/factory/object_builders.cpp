#include "structsql/factory/object_builders.h"

#include <string>

#include "structsql/builder/sql_obj_builder.h"
#include "structsql/errors/engine_exceptions.h"

namespace kov::structsql {

std::shared_ptr<ISqlBuilder> CreateObjBuilder(TObjType AObjType, sql::Tq3SQL& ASqlObj,
                                              database::TQ3Database* DB) {
  switch (AObjType) {
    case SQL_OBJECT:
      return std::make_shared<TSQLObjBuilder>(&ASqlObj, DB);
    default:
      // The record-id list, no-filter and grouping builders are separate
      // classes; a kind without its class is refused rather than built by
      // the ordinary builder, whose columns its callers do not expect.
      throw InvalidSQLQueryException("No SQL object builder for object type " +
                                     std::to_string(AObjType));
  }
}

}  // namespace kov::structsql
