/*
 * Runs a JSON filter through the engine's own reader into a temporary SQL object and keeps only
 * the condition text, and separately checks a JSON list of field names against the schema.
 */
#include "structsql/condition/condition_builder.h"

#include "database/session.h"
#include "sql/sql_object.h"
#include "structsql/builder/simple_condition_builder.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/reader/sql_json_to_obj.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/json_utils.h"
#include "structsql/utils/sql_validator.h"

namespace kov::structsql {

std::string TSqlConditionBuilder::GetConditionFromJson(const core::Json& AJson,
                                                       const std::string& ATable) {
  if (!AJson.is_object() || !AJson.contains("filter")) {
    throw InvalidSQLQueryWrongFormat("The condition has no \"filter\"");
  }
  // Declared before the reader because the builder holds a raw pointer to it; locals are destroyed
  // in reverse order, so the object goes last.
  std::unique_ptr<sql::Tq3SQL> object = FDB->GetSQLObject();
  auto metadata = std::make_shared<TSqlMetadata>(FDB);
  auto table = std::make_unique<TMetadataTable>(ATable);
  table->SetOutputProperty(ATable);
  metadata->AddTable(std::move(table));
  TSqlJsonToObj reader(nullptr, nullptr, {});
  reader.SetBuilder(std::make_shared<TSqlSimpleConditionObjBuilder>(object.get(), FDB));
  reader.SetFieldsProvider(std::make_shared<TSqlFieldsProvider>(FDB));
  reader.SetMetadata(metadata);
  // Only the "filter" node is read, so other keys of AJson have no effect; the result lands in the
  // SQL object, not in a return value.
  reader.BuildCondition(AJson["filter"]);
  return object->Condition();
}

// Order and duplicates are kept: "fields" of A, B, A gives three names. An empty array gives an
// empty list, not null, and the first invalid name discards the whole list by exception.
std::unique_ptr<std::vector<std::string>> TSQLStringListBuilder::FieldsToStrings(
    const core::Json& AJSON) {
  if (!AJSON.is_object() || !AJSON.contains("fields") || !AJSON.contains("table")) return nullptr;
  const std::string table = JsonValueText(AJSON["table"]);
  TSQLObjValidator validator(FDB);
  std::string message;
  if (!validator.IsTableValid(table, message)) throw InvalidSQLQueryTableNotFoundInDBException(message);
  const core::Json& fields = AJSON["fields"];
  if (!fields.is_array()) throw InvalidSQLQueryWrongFormat("The \"fields\" are not a JSON array");
  auto names = std::make_unique<std::vector<std::string>>();
  for (const core::Json& field : fields) {
    const std::string name = JsonValueText(field);
    if (!validator.IsFieldValid(table, name, message)) {
      throw InvalidSQLQueryFieldNotFoundInDBException(message);
    }
    names->push_back(name);
  }
  return names;
}

}  // namespace kov::structsql
