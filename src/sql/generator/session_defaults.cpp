// The answers of a session that has no schema of its own.

#include "sql/data_layer_settings.h"
#include "sql/database.h"
#include "sql/generator/schema_view.h"
#include "sql/sql_object.h"

namespace kov::sql {

TQ3Database::TQ3Database() : alive_(std::make_shared<int>(0)) {}
TQ3Database::~TQ3Database() = default;

// FieldExists and the two alias lookups go through this call. With null here, no field exists and
// the names come back as they were given.
const SqlSchemaTable* TQ3Database::GetTableInfo(const std::string&) { return nullptr; }

bool TQ3Database::Supported(const std::string&) { return false; }

bool TQ3Database::FieldExists(const std::string& TableName, const std::string& FieldName) {
  const SqlSchemaTable* table = GetTableInfo(TableName);
  // A calculated field counts as existing, not only a stored one.
  return table && (table->FindField(FieldName) || table->GetFunctionFieldInfo(FieldName));
}

std::string TQ3Database::GetTableAlias(const std::string& TableName) {
  const SqlSchemaTable* table = GetTableInfo(TableName);
  return table ? table->Description() : TableName;
}

std::string TQ3Database::GetFieldAlias(const std::string& TableName, const std::string& FieldName) {
  const SqlSchemaTable* table = GetTableInfo(TableName);
  // Only stored fields are looked up, unlike in FieldExists, so the name of a calculated field
  // comes back unchanged.
  const SqlSchemaField* field = table ? table->FindField(FieldName) : nullptr;
  return field ? field->Description : FieldName;
}

std::string TQ3Database::GetFilterSQL(const std::string&, const std::string&) {
  return std::string();
}

bool TQ3Database::GetMacroFormat(const std::string&, std::string&) { return false; }

Tq3SQL& TQ3Database::SQLFlavour() {
  // Created at the first call and kept in the session, so later calls reuse it and the reference
  // must not outlive the session.
  if (!ownFlavour_) ownFlavour_ = GetSQLObject();
  return *ownFlavour_;
}

bool TQ3Database::UseDBCalcFields() { return DataLayerSettings().UseDBCalcFieldsConfig; }

}  // namespace kov::sql
