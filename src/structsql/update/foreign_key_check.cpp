/*
 * Finds the table a column points at and verifies that a given key value exists there. MasterOf
 * resolves an ordinary foreign key from the declared links or else from the column's name, and
 * LinkedTableOf resolves a multi-value column. Check takes a table and field of that kind, queries
 * for the value and throws when no row has it. Values found are kept in FFound, so a repeated
 * value costs one query.
 */
#include "structsql/update/foreign_key_check.h"

#include <memory>

#include "core/db/dataset.h"
#include "database/session.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/linkdiscovery/link_discover_strategies.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

// The output arguments are written only when the result is true.
bool TForeignKeyCheck::MasterOf(database::TQ3Database& ADB, schema::TTableInfo* ATable,
                                const std::string& AField, std::string& AMasterTable,
                                std::string& AMasterField) {
  if (ATable == nullptr) return false;
  schema::TTableFieldInfo* column = ATable->GetFieldInfo(AField);
  if (column == nullptr) return false;
  for (const auto& link : column->Links()) {
    // The first many-to-one link decides; the name is consulted only when there is none.
    if (link->GetLinkType() != schema::ltManyToOne) continue;
    AMasterTable = link->LinkTable();
    AMasterField = link->LinkField();
    return true;
  }
  // X_M_ID names table M: each "_" before the "_ID" may start M's code,
  // the longest candidate first.
  const std::string suffix = "_ID";
  // A field that is nothing but the suffix has no table code and is turned down too.
  if (AField.size() <= suffix.size() ||
      AField.compare(AField.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const size_t end = AField.size() - suffix.size();
  // For A_B_C_ID, end is 5: the "_" at 1 gives "B_C" and the one at 3 gives "C". The "_" of the
  // suffix stands at end itself and stops the loop.
  for (size_t at = AField.find('_'); at != std::string::npos && at < end;
       at = AField.find('_', at + 1)) {
    schema::TTableInfo* master = ExactSchemaTable(ADB, AField.substr(at + 1, end - at - 1));
    if (master == nullptr) continue;
    std::string field = AField, masterField;
    // An existing table of that name is not enough; the naming rule must also accept the pair and
    // supply the master field.
    if (!NamingConventionPointsAt(*ATable, field, *master, masterField)) continue;
    AMasterTable = master->TableName();
    AMasterField = masterField;
    return true;
  }
  return false;
}

bool TForeignKeyCheck::LinkedTableOf(database::TQ3Database& ADB, schema::TTableInfo* ATable,
                                     const std::string& AField, std::string& ALinkedTable,
                                     std::string& ALinkedField) {
  if (ATable == nullptr) return false;
  schema::TTableFieldInfo* column = ATable->GetFieldInfo(AField);
  if (column == nullptr || !column->IsLinkedMultiValueField()) return false;
  schema::TTableInfo* linked = ExactSchemaTable(ADB, column->GetMultiValueTable());
  if (linked == nullptr) return false;
  ALinkedTable = linked->TableName();
  // Without a declared id field the name is built from the table: ST gives ST_ID.
  ALinkedField = linked->IDFieldName().empty() ? ALinkedTable + "_ID" : linked->IDFieldName();
  return true;
}

void TForeignKeyCheck::Check(const std::string& AField, const std::string& AMasterTable,
                             const std::string& AMasterField, int64_t AValue) {
  // Only successful lookups are remembered, under table and value, so a missing row is queried
  // again on the next call.
  if (FFound.count({AMasterTable, AValue}) != 0) return;
  std::unique_ptr<sql::Tq3SQL> select = FDB->GetSQLObject();
  select->Clear();
  select->AddSQLTable(AMasterTable, AMasterTable);
  select->AddSQLField(AMasterTable, AMasterField);
  // The value is an integer the column already took: no text of the
  // request reaches the condition.
  select->SetCondition(AMasterField + " = " + std::to_string(AValue));
  std::unique_ptr<sql::Tq3Query> query = FDB->GetQuery();
  sql::TQueryReturn release(query);
  query->GenerateSQLFromSqlObject(*select);
  query->Open();
  bool found = false;
  try {
    found = !query->DS().Eof();
  } catch (...) {
    // The query is closed on this path as well, before the error travels on.
    query->Close();
    throw;
  }
  query->Close();
  if (!found) {
    // Thrown after the query is closed; the message names the field, the table and the value.
    throw StructuredSQLEntityPersistException("Failed to update entity field: " + AField +
                                              " names " + AMasterTable + " " +
                                              std::to_string(AValue) + ", which does not exist");
  }
  FFound.insert({AMasterTable, AValue});
}

}  // namespace kov::structsql
