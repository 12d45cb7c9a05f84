/*
 * Answers which fields of a table the engine lists or treats specially, reading the schema on each
 * call and keeping no result. The instance methods of the public interface first resolve the table
 * code through Table, which raises for an unknown one, so the code after it needs no null check.
 * That look-up compares the spelling exactly. IsBoolean stands apart: it judges a field entry by
 * itself, without the session.
 */
#include "structsql/utils/fields_provider.h"

#include "core/text/ascii_case.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

schema::TTableInfo& TSqlFieldsProvider::Table(const std::string& ATableName) {
  schema::TTableInfo* info = ExactSchemaTable(*FDB, ATableName);
  if (info == nullptr) {
    throw InvalidSQLQueryTableNotFoundInDBException("Table: " + ATableName +
                                                    " not found in DB schema");
  }
  return *info;
}

std::vector<std::string> TSqlFieldsProvider::GetAllFields(const std::string& ATableName) {
  schema::TTableInfo& table = Table(ATableName);
  std::vector<std::string> fields;
  bool hasChangeCount = false;
  const std::string changeCount = ATableName + "_CHANGE_COUNT";
  for (schema::TFieldInfo* field : table.FieldsList().Items()) {
    if (field->MultiValueType() == schema::mv_History ||
        field->MultiValueType() == schema::mv_Linked) {
      continue;
    }
    // The intersection equals FRequiredSecurity only when the field grants all of it; a partial
    // overlap also drops the field.
    if (schema::AndSecurity(field->GetFieldSecurity(), FRequiredSecurity) != FRequiredSecurity) {
      continue;
    }
    // Compared without regard to case, so a schema spelling that differs only in case does not
    // lead to a second entry below.
    hasChangeCount = hasChangeCount || core::SameText(field->FieldName(), changeCount);
    fields.push_back(field->FieldName());
  }
  // Added without asking the schema, so the result has this name for every table.
  if (!hasChangeCount) fields.push_back(changeCount);
  return fields;
}

std::vector<std::string> TSqlFieldsProvider::GetMultivalueDefaultFields(
    const std::string& ATableName) {
  schema::TTableInfo& table = Table(ATableName);
  const std::string& id = table.IDFieldName();
  std::string description;
  if (ATableName == "USR") {
    description = "USR_FULLNAME";
  } else if (id.size() >= 3 && id.compare(id.size() - 3, 3, "_ID") == 0) {
    // An id field ORD_ID gives ORD_DESCR; the prefix comes from the id field, not from the table
    // code.
    description = id.substr(0, id.size() - 3) + "_DESCR";
  } else {
    description = ATableName + "DESCR";
  }
  std::vector<std::string> fields{id};
  // The description name is only derived, so it is listed only if the schema has it; otherwise the
  // id stands alone.
  if (table.GetFieldInfo(description) != nullptr) fields.push_back(description);
  return fields;
}

std::string TSqlFieldsProvider::GetIdField(const std::string& ATableName) {
  return Table(ATableName).IDFieldName();
}

std::string TSqlFieldsProvider::GetChangeCountField(const std::string& ATableName) {
  const std::string& id = Table(ATableName).IDFieldName();
  // Cuts three characters without checking that they are "_ID": ORD_ID gives ORD_CHANGE_COUNT. For
  // a shorter name the prefix is empty; without that guard the unsigned subtraction would wrap and
  // keep the whole name.
  return id.substr(0, id.size() < 3 ? 0 : id.size() - 3) + "_CHANGE_COUNT";
}

std::vector<std::string> TSqlFieldsProvider::GetMultivalueLinkFields(
    const std::string& ATableName) {
  schema::TTableInfo& table = Table(ATableName);
  std::vector<std::string> fields{table.IDFieldName()};
  if (table.GetFieldInfo(ATableName + "_START") != nullptr) fields.push_back(ATableName + "_START");
  return fields;
}

bool TSqlFieldsProvider::IsDateSensitive(const std::string& ATableName,
                                         const std::string& AFieldName) {
  // Called only for its exception: ExactSchemaField answers null for an unknown table, which would
  // otherwise read as "not date sensitive".
  Table(ATableName);
  const auto* calculated = dynamic_cast<const schema::TTableFunctionFieldInfo*>(
      ExactSchemaField(*FDB, ATableName, AFieldName));
  return calculated != nullptr && calculated->DateSensitive();
}

bool TSqlFieldsProvider::IsBoolean(const schema::TFieldInfo* AFieldInfo) {
  if (AFieldInfo == nullptr) return false;
  const std::string& name = AFieldInfo->FieldName();
  const core::TFieldType type = AFieldInfo->FieldType();
  // Five characters mean at least one before the suffix, so a field named just "_BIT" does not
  // count.
  return name.size() >= 5 && name.compare(name.size() - 4, 4, "_BIT") == 0 &&
         (type == core::ftSmallint || type == core::ftInteger || type == core::ftLargeint);
}

}  // namespace kov::structsql
