/*
 * Adds calculated fitness fields to a table and removes them again, with one helper building the
 * names so that both sides agree.
 */
#include "appclient/connection/fitness_fields.h"

#include <memory>
#include <string>

#include "core/field_type.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

namespace {
std::string FitnessFieldName(int32_t Num) {
  // 0 gives "FITNESS" and 1 gives "FITNESS1".
  return Num > 0 ? "FITNESS" + std::to_string(Num) : std::string("FITNESS");
}
}  // namespace

void RemoveFitnessFnCalcFields(schema::TTableInfo& table) {
  for (int32_t Num : {0, 1}) table.RemoveFunctionField(FitnessFieldName(Num));
}

void AddFitnessFnCalcField(schema::TTableInfo& table, int32_t Num, int32_t NumFormattingID) {
  const std::string name = FitnessFieldName(Num);
  // A definition read back from the schema cache has them already.
  if (table.FunctionFieldsList().GetFieldInfo(name) != nullptr) return;
  auto field = std::make_unique<schema::TTableFunctionFieldInfo>();
  field->SetFieldName(name);
  field->SetFieldDescription(name);
  field->SetFieldType(core::ftFloat);
  field->SetHasParameters(true);
  field->SetNumFormattingID(NumFormattingID);
  // The table now owns the field and the local pointer is empty, so the returned reference is used
  // from here on.
  schema::TTableFunctionFieldInfo& added = table.AddFunctionField(std::move(field));
  schema::TFieldInfoList& list = table.FunctionFieldsList();
  // Taken out first so that it is not listed twice. Each new field goes to the front: adding 0,
  // then 1, leaves "FITNESS1" before "FITNESS".
  list.Remove(&added);
  list.Insert(0, &added);
}

}  // namespace kov::appclient
