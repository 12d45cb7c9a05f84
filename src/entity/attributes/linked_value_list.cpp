#include "entity/attributes/linked_value_list.h"

#include "containers/handlers.h"
#include "database/session.h"
#include "entity/contract/entity_errors.h"
#include "entity/attributes/table_records.h"
#include "schema/records/internal_table.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::entity {

void FillInFieldNames(core::TStringList& ALinkedFieldNames, const std::string& AAttributeName) {
  ALinkedFieldNames.Clear();
  size_t start = 0;
  while (true) {
    const size_t dot = AAttributeName.find('.', start);
    ALinkedFieldNames.Add(AAttributeName.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
}

TAttributeLinkedValueList::TAttributeLinkedValueList() {
  FLinkedFieldsNames.SetCaseSensitive(false);
}

int32_t TAttributeLinkedValueList::getAttributeIndex(const std::string& AAttributeName) {
  return FLinkedFieldsNames.IndexOf(AAttributeName);
}

bool TAttributeLinkedValueList::hasAttributeSet(const std::string& AAttributeName) {
  return getAttributeIndex(AAttributeName) >= 0;
}

std::string TAttributeLinkedValueList::getAttributeName(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= getAttributeCount()) return std::string();
  return FLinkedFieldsNames[AIndex];
}

std::string TAttributeLinkedValueList::getDrivingFieldName(const std::string& AAttributeName) {
  const int32_t index = getAttributeIndex(AAttributeName);
  return index < 0 ? std::string() : FDrivingFieldsNames[index];
}

namespace {

// Whether the parts from AFrom on walk from ATable to a value: each middle
// part a link of the table reached so far (or a multi-value column, read
// through its value table), the last a column or calculated field of the
// table the walk ends on. No part may be empty.
bool PathReachesValue(database::TQ3Database& ASession, schema::TTableInfo& ATable,
                      const core::TStringList& AParts, int32_t AFrom) {
  const std::string& part = AParts[AFrom];
  if (part.empty()) return false;
  if (AFrom == AParts.Count() - 1)
    return ATable.GetFieldInfo(part) != nullptr || ATable.GetFunctionFieldInfo(part) != nullptr;
  std::string next;
  schema::TTableFieldInfo* driving = nullptr;
  if (schema::TFieldLink* link = ATable.GetLinkAndDrivingField(part, driving); link && driving)
    next = link->LinkTable();
  else if (schema::TTableFieldInfo* field = ATable.GetFieldInfo(part))
    next = field->GetMultiValueTable();
  schema::TTableInfo* reached = next.empty() ? nullptr : ASession.GetSchemaTableInfo(next);
  return reached != nullptr && PathReachesValue(ASession, *reached, AParts, AFrom + 1);
}

}  // namespace

bool TAttributeLinkedValueList::AddFieldIfNeeded(const std::string& AAttributeName) {
  if (getAttributeIndex(AAttributeName) >= 0) return true;
  database::TQ3Database* session = FDataBase.Get();
  schema::TTableInfo* table = session ? session->GetSchemaTableInfo(FTableName) : nullptr;
  if (table == nullptr) return false;
  core::TStringList parts;
  FillInFieldNames(parts, AAttributeName);
  // A linked value is a link followed by the column it reaches: a link's
  // name alone reaches no column, and the walk would ask its owner for the
  // same name again, without end. A name without a dot is left to the
  // owner, which knows its other attributes.
  if (parts.Count() < 2) return false;
  const std::string& first = parts[0];
  bool accepted = false;
  // Every field that links the way the name asks adds an entry; look-ups
  // use the first. A dotted name whose walk reaches no value is refused
  // here: a change naming it would otherwise be taken without it.
  for (schema::TFieldInfo* info : table->FieldsList().Items()) {
    schema::TTableFieldInfo* field = info ? info->AsTableField() : nullptr;
    if (field == nullptr || first.empty()) continue;
    for (const auto& link : field->Links()) {
      if (containers::CompareUtf16OrdinalNoCase(link->LinkTable(), first) != 0 &&
          containers::CompareUtf16OrdinalNoCase(link->LinkName(), first) != 0)
        continue;
      schema::TTableInfo* linked = session->GetSchemaTableInfo(link->LinkTable());
      if (linked == nullptr || !PathReachesValue(*session, *linked, parts, 1)) continue;
      FDrivingFieldsNames.Add(field->FieldName());
      FLinkedFieldsNames.Add(AAttributeName);
      FLinkedFieldsValues.emplace_back();
      accepted = true;
      break;
    }
  }
  if (!accepted) throw EAttributeNotFound(AAttributeName);
  return true;
}

void TAttributeLinkedValueList::setAttributeValue(const std::string& AAttributeName,
                                                  const core::Variant& AAttributeValue) {
  if (!AddFieldIfNeeded(AAttributeName)) return;
  FLinkedFieldsValues[static_cast<size_t>(getAttributeIndex(AAttributeName))] = AAttributeValue;
}

core::Variant TAttributeLinkedValueList::getAttributeValue(const std::string& AAttributeName) {
  if (!AddFieldIfNeeded(AAttributeName)) return core::Variant::Null();
  return getAttributeValue(getAttributeIndex(AAttributeName));
}

core::Variant TAttributeLinkedValueList::getAttributeValue(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= getAttributeCount()) return core::Variant::Null();
  core::TStringList parts;
  FillInFieldNames(parts, FLinkedFieldsNames[AIndex]);
  core::Variant value = core::Variant::Null();
  database::TQ3Database* session = FDataBase.Get();
  schema::TTableInfo* info = session ? session->GetSchemaTableInfo(FTableName) : nullptr;
  if (schema::TInternalTable* table = info ? TableRecords(*session, *info) : nullptr)
    value = table->GetLinkedFieldValueAsVar(parts, FGetFieldValueFunction);
  FLinkedFieldsValues[static_cast<size_t>(AIndex)] = value;
  return value;
}

}  // namespace kov::entity
