// The record-cache warm-up of the start-up users' connections, and the
// is-selectable condition it restricts the rows by.

#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appclient/data/remote_query_dataset.h"
#include "gateway/get_db_data.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::gateway {

// The "Bool" companion field is tried first because its call stands as a condition by itself,
// while the plain field has to be compared with 'Y'. For table RES and the name IsSel, a field
// IsSelBool gives "_FN(IsSelBool, RES, RES)"; without it, the field IsSel gives "_FN(IsSel, RES,
// RES) = 'Y'".
std::string TGetDbData::GetIsSelectableCond(const std::string& ATableName,
                                            const std::string& AFieldName) {
  schema::TTableInfo* table = GetTableInfo(ATableName);
  if (table == nullptr || AFieldName.empty()) return std::string();
  // Only the schema's own spelling of the names reaches the SQL.
  const std::string code = table->TableName();
  if (schema::TFieldInfo* flag = table->GetFieldOrFunctionField(AFieldName + "Bool", false))
    return "_FN(" + flag->FieldName() + ", " + code + ", " + code + ")";
  if (schema::TFieldInfo* field = table->GetFieldOrFunctionField(AFieldName, false))
    return "_FN(" + field->FieldName() + ", " + code + ", " + code + ") = 'Y'";
  return std::string();
}

void TGetDbData::SelectAllFrom(const std::string& ATable,
                               const std::vector<std::string>& ACalcFieldCond) {
  schema::TTableInfo* table = GetTableInfo(ATable);
  if (table == nullptr)
    throw Exception("The table " + ATable + " is not in the schema: its records cannot be cached");
  const std::string code = table->TableName();
  std::string condition;
  for (const std::string& name : ACalcFieldCond) {
    const std::string passes = GetIsSelectableCond(code, name);
    // A name the table lacks is skipped without an error; if none resolves, the condition stays
    // empty and every row is selected.
    if (passes.empty()) continue;
    condition += (condition.empty() ? "" : " OR ") + passes;
  }
  std::unique_ptr<sql::Tq3SQL> object = Require().GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = FDatabase->GetQuery();
  // Declared after query, so its destructor runs while that pointer still exists, also when Open
  // or Last throws.
  sql::TQueryReturn giveBack(query);
  object->AddSQLTable(code, code);
  object->AddSQLField(code, code + "_ID", "ID");
  if (!condition.empty()) object->SetCondition(condition);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  // Every row passes through the table's record cache on the way.
  static_cast<appclient::Tq3DistQuery&>(*query).Dataset().Last();
  query->Close();
}

}  // namespace kov::gateway
