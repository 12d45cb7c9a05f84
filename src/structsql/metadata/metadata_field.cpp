/*
 * Fixes a query field's names when they are written, and compares and copies fields. Each name
 * setter stores the raw value and then stores what the getter makes of it, so an empty value
 * becomes the fallback of that moment. The schema entry and the multi-value table are plain
 * pointers that the field does not own.
 */
#include "structsql/metadata/metadata_field.h"

#include "schema/fields/field_info.h"
#include "structsql/metadata/metadata_table.h"

namespace kov::structsql {

TMetadataField::TMetadataField(const std::string& ATable, const std::string& ATableAlias,
                               const std::string& AField, const std::string& AID,
                               const std::string& AAlias, core::TDateTime AStartDate,
                               core::TDateTime AEndDate, bool AIsDetailField,
                               const std::string& AMasterTableName, bool AHideFromOutput)
    : FTable(ATable) {
  // The order matters: each setter fixes the names current at its call.
  SetTableAlias(ATableAlias);
  // Must precede SetID and SetAlias: field NAME with an empty alias stores NAME as its alias, and
  // a later SetFieldName leaves that alias alone.
  FFieldName = AField;
  SetID(AID);
  SetAlias(AAlias);
  FStartDate = AStartDate;
  FEndDate = AEndDate;
  FHideFromOutput = AHideFromOutput;
  FIsDetailField = AIsDetailField;
  FMasterTableName = AMasterTableName;
}

// FField and FMultivalueTable stay null, so the copy does not equal an original that has either of
// them set.
TMetadataField::TMetadataField(const TMetadataField& AField)
    : FFieldName(AField.FFieldName),
      FID(AField.FID),
      FAlias(AField.FAlias),
      FTable(AField.FTable),
      FTableAlias(AField.GetTableAlias()),
      FStartDate(AField.FStartDate),
      FEndDate(AField.FEndDate),
      FHideFromOutput(AField.FHideFromOutput),
      FIsDetailField(AField.FIsDetailField),
      FMasterTableName(AField.FMasterTableName) {}

void TMetadataField::SetID(const std::string& value) {
  FID = value;
  FID = GetID();
}

void TMetadataField::SetAlias(const std::string& value) {
  FAlias = value;
  FAlias = GetAlias();
}

void TMetadataField::SetTableAlias(const std::string& value) {
  FTableAlias = value;
  FTableAlias = GetTableAlias();
}

bool TMetadataField::Equals(const TMetadataField* AOther) const {
  if (AOther == this) return true;
  if (AOther == nullptr) return false;
  // Schema entries are compared by address; ids and aliases go through the getters, so an empty
  // one equals an explicit fallback name.
  if (FField != AOther->FField || FFieldName != AOther->FFieldName || FTable != AOther->FTable ||
      GetTableAlias() != AOther->GetTableAlias() || GetID() != AOther->GetID() ||
      GetAlias() != AOther->GetAlias() || FStartDate != AOther->FStartDate ||
      FEndDate != AOther->FEndDate || FHideFromOutput != AOther->FHideFromOutput) {
    return false;
  }
  // Two missing tables are equal, one missing table is not; only two present tables are compared
  // by content.
  if (FMultivalueTable == nullptr || AOther->FMultivalueTable == nullptr) {
    return FMultivalueTable == AOther->FMultivalueTable;
  }
  return FMultivalueTable->Equals(AOther->FMultivalueTable);
}

bool TMetadataField::IsHistoryField() const {
  return FMultivalueTable != nullptr || (FField != nullptr && FField->IsLinkedMultiValueField());
}

}  // namespace kov::structsql
