/*
 * Answers questions about a table's attributes by going back to the schema on every call. Each
 * getter asks FieldList for the list belonging to the calling thread's session and gives a neutral
 * answer when there is none, so nothing found in one call is kept for the next. Positions are
 * handed to the list as they come, without a range check here.
 */
#include "entity/attributes/attributes_properties.h"

#include "database/session.h"
#include "database/thread_state.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/tables/table_info.h"

namespace kov::entity {

TEntityAttributesPropertiesImpl::TEntityAttributesPropertiesImpl(std::string ATableName,
                                                                 bool AIsFunction)
    : FTableName(std::move(ATableName)), FIsFunction(AIsFunction) {}

// The result points into the table information of the calling thread's session. It must not be
// stored in this object, which threads share.
schema::TFieldInfoList* TEntityAttributesPropertiesImpl::FieldList() const {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return nullptr;
  schema::TTableInfo* table = session->GetSchemaTableInfo(FTableName);
  if (table == nullptr) return nullptr;
  return FIsFunction ? &table->FunctionFieldsList() : &table->FieldsList();
}

int32_t TEntityAttributesPropertiesImpl::getAttributeCount() {
  schema::TFieldInfoList* list = FieldList();
  return list ? list->Count() : 0;
}

int32_t TEntityAttributesPropertiesImpl::getAttributeIndex(const std::string& AAttributeName) {
  schema::TFieldInfoList* list = FieldList();
  if (list == nullptr) return -1;
  schema::TFieldInfo* field = list->GetFieldInfo(AAttributeName, false, false);
  if (field == nullptr) return -1;
  // A calculated field is numbered by its place in this list, a stored field by the number it
  // carries itself.
  return FIsFunction ? list->IndexOf(field) : field->NaturalPosition();
}

std::string TEntityAttributesPropertiesImpl::getAttributeName(int32_t AIndex) {
  schema::TFieldInfoList* list = FieldList();
  return list ? list->GetItem(AIndex)->FieldName() : std::string();
}

std::string TEntityAttributesPropertiesImpl::getAttributeAlias(int32_t AIndex) {
  schema::TFieldInfoList* list = FieldList();
  return list ? list->GetItem(AIndex)->GetFieldDescription() : std::string();
}

core::TFieldType TEntityAttributesPropertiesImpl::getAttributeType(int32_t AIndex) {
  schema::TFieldInfoList* list = FieldList();
  return list ? list->GetItem(AIndex)->FieldType() : core::ftUnknown;
}

std::string TEntityAttributesPropertiesImpl::GetAttributeDefaultValue(int32_t AIndex) {
  schema::TFieldInfoList* list = FieldList();
  return list ? list->GetItem(AIndex)->GetDefaultValue() : std::string();
}

}  // namespace kov::entity
