/*
 * Walks a filled metadata object by index and builds a JSON description of its fields and tables,
 * returned by value. Local helpers build each object and leave out a name that equals its default,
 * so a reader has to fall back to the field or table name when a key is absent. Type words come
 * from the schema entry already attached to the field, without a new schema lookup here.
 */
#include "structsql/metadata/metadata_json.h"

#include "core/json/json.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/json_utils.h"

namespace kov::structsql {
namespace {

// Sets AObject[AKey] only when the value differs from the name it defaults to.
void PutWhenDifferent(core::Json& AObject, const char* AKey, const std::string& AValue,
                      const std::string& ADefault) {
  if (AValue != ADefault) AObject[AKey] = AValue;
}

// A field CODE with id "c1" and alias CODE gives "field": "CODE" and "id": "c1" but no "alias",
// because only the id differs.
core::Json FieldToJson(const TMetadataField& AField) {
  core::Json out = core::Json::object();
  out["field"] = AField.FieldName();
  PutWhenDifferent(out, "id", AField.GetID(), AField.FieldName());
  PutWhenDifferent(out, "alias", AField.GetAlias(), AField.FieldName());
  out["table"] = AField.Table();
  PutWhenDifferent(out, "tableAlias", AField.GetTableAlias(), AField.Table());
  const schema::TFieldInfo* info = AField.Field();
  if (info != nullptr) {
    out["type"] = FieldTypeToJson(*info);
  } else {
    // With no schema entry there is nothing to derive a type from: a detail field counts as text,
    // another field gets an empty word, and the key is present either way.
    out["type"] = AField.IsDetailField() ? "string" : "";
  }
  // A dynamic_cast of null yields null, so a field without a schema entry passes through the tests
  // below as not calculated.
  const auto* calculated = dynamic_cast<const schema::TTableFunctionFieldInfo*>(info);
  if (calculated != nullptr && calculated->DateSensitive()) {
    out["startDate"] = DateToJsonString(AField.StartDate());
    out["endDate"] = DateToJsonString(AField.EndDate());
  }
  if (AField.HideFromOutput()) out["hideFromOutput"] = true;
  if (calculated != nullptr) out["isCalcField"] = true;
  if (AField.MultivalueTable() != nullptr)
    out["multivalueTable"] = AField.MultivalueTable()->GetAlias();
  return out;
}

core::Json TableToJson(const TMetadataTable& ATable) {
  core::Json out = core::Json::object();
  out["table"] = ATable.TableName();
  PutWhenDifferent(out, "alias", ATable.GetAlias(), ATable.TableName());
  if (!ATable.OutputProperty().empty()) out["outputProperty"] = ATable.OutputProperty();
  if (!ATable.LinkProperty().empty()) out["linkProperty"] = ATable.LinkProperty();
  return out;
}

}  // namespace

std::string FieldTypeToJson(const schema::TFieldInfo& AField) {
  switch (AField.FieldType()) {
    case core::ftSmallint:
    case core::ftInteger:
    case core::ftLargeint:
      return TSqlFieldsProvider::IsBoolean(&AField) ? "boolean" : "integer";
    case core::ftBoolean:
      return "boolean";
    case core::ftFloat:
    case core::ftCurrency:
      return "number";
    case core::ftDate:
      return "date";
    case core::ftDateTime:
      return "datetime";
    default:
      return "string";
  }
}

core::Json SqlMetadataToJSON(const ISqlMetadata& AMetadata) {
  core::Json fields = core::Json::array();
  for (int32_t i = 0; i < AMetadata.FieldCount(); ++i)
    fields.push_back(FieldToJson(*AMetadata.GetField(i)));
  core::Json tables = core::Json::array();
  for (int32_t i = 0; i < AMetadata.TableCount(); ++i) {
    const TMetadataTable& table = *AMetadata.GetTable(i);
    // Positions in the output can differ from metadata indexes: of tables A, B and C, where B is
    // multi-value with one child, A and C come out at 0 and 1.
    if (table.IsMultivalueTable() && table.GetChildTablesCount() >= 1) continue;
    tables.push_back(TableToJson(table));
  }
  core::Json out = core::Json::object();
  out["fields"] = std::move(fields);
  out["tables"] = std::move(tables);
  return out;
}

}  // namespace kov::structsql
