/*
 * Narrows the session's schema look-ups to exact spelling by comparing the found entry's own name
 * with the one asked for.
 */
#include "structsql/utils/schema_names.h"

#include "database/session.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"

namespace kov::structsql {

schema::TTableInfo* ExactSchemaTable(database::TQ3Database& ADb, const std::string& ATable) {
  schema::TTableInfo* info = ADb.GetSchemaTableInfo(ATable);
  return info != nullptr && info->TableName() == ATable ? info : nullptr;
}

schema::TFieldInfo* ExactSchemaField(database::TQ3Database& ADb, const std::string& ATable,
                                     const std::string& AField) {
  // The table is checked by itself because a found field's name would not reveal a table code in
  // the wrong case.
  if (ExactSchemaTable(ADb, ATable) == nullptr) return nullptr;
  schema::TFieldInfo* info = ADb.GetFieldInfo(ATable, AField);
  return info != nullptr && info->FieldName() == AField ? info : nullptr;
}

}  // namespace kov::structsql
