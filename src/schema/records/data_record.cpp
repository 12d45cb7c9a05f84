#include "schema/records/data_record.h"

#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"

namespace kov::schema {

namespace {
std::atomic<int32_t> CountAliveIR{0};

// The kinds whose written length ends at the value's terminator rather
// than at the column's declared size.
bool EndsAtTerminator(core::TFieldType type) {
  return type == core::ftString || type == core::ftWideString;
}
}  // namespace

bool TDataRecord::HasSecurityMember(core::TSecurityMember SM, std::string&) {
  return GetSecurity().Contains(SM);
}

core::TSecurity TDataRecord::GetSecurity() { return {core::scRead}; }

core::TSecurity TDataRecord::GetSecurityWithFieldOverride(const TFieldValueOverrideFn&) {
  return {core::scRead};
}

void TDataRecord::SetSecurity(core::TSecurity) {}

bool TDataRecord::HasSecurityMemberWithFieldOverride(core::TSecurityMember SM,
                                                     const TFieldValueOverrideFn& FieldOverride,
                                                     std::string& ErrString) {
  ErrString.clear();
  if (GetSecurityWithFieldOverride(FieldOverride).Contains(SM)) return true;
  ErrString = "No security";
  return false;
}

bool TDataRecord::FieldDataEligable(int32_t, const void*, core::TSecurity,
                                    std::string& ErrorString) {
  ErrorString = "No Change Eligable against base class TDataRecord";
  return false;
}

bool TDataRecord::FieldHistoryEligable(int32_t, const core::THistoryArray&, core::TSecurity,
                                       std::string& ErrorString) {
  ErrorString = "No Change Eligable against base class TDataRecord";
  return false;
}

void TDataRecord::SetDeleted(bool Value) { SetFlag(DeletedBit, Value); }

bool TDataRecord::ViewableInDataset() { return true; }

core::THistoryArray TDataRecord::GetHistoryArray(int32_t) { return {}; }

void TDataRecord::ApplyDataChange(const TDataChange& DataChange) {
  if (DataChange.FieldNumber == DeletionField) {
    SetFieldData(DeletionField, DataChange.DataBuffer, -1);
    return;
  }
  SetFieldData(DataChange.FieldNumber, DataChange.DataBuffer, ChangeLength(DataChange));
}

int32_t TDataRecord::ChangeLength(const TDataChange& DataChange) {
  TFieldInfoList* fields = GetFieldsList();
  return ChangeLength(DataChange, fields ? fields->GetItem(DataChange.FieldNumber) : nullptr);
}

int32_t TDataRecord::ChangeLength(const TDataChange& DataChange, TFieldInfo* field) {
  // Values whose length the value cannot tell keep the change's size. So
  // does a value whose length the column's declared size gives (every kind
  // but text, which ends at its terminator) when the change holds fewer
  // bytes than that: the write never reads past the change's own bytes.
  const bool sized =
      DataChange.DataSize == 0 ||
      (field &&
       (field->IsLinkedMultiValueField() || IsBlobType(field->FieldType()) ||
        (!EndsAtTerminator(field->FieldType()) && DataChange.DataSize < field->RawSize())));
  return sized ? DataChange.DataSize : -1;
}

bool TDataRecord::ApplyDataChangesAtOnce(std::span<const TDataChange>) { return false; }

bool TDataRecord::CanDuplicateForEdit() { return false; }

TRecordRef<TDataRecord> TDataRecord::Duplicate() { return TRecordRef<TDataRecord>::Share(this); }

void TDataRecord::IncReference(int32_t Number) { AddReferences(Number); }

void TDataRecord::DecReference() {
  // The last reference is given back without a locked write: whoever holds
  // it is the only one who could copy it, so no other thread can raise the
  // count meanwhile.
  if (fReferenceCount.load(std::memory_order_acquire) == 1 || RemoveReference() <= 1) Free();
}

void TDataRecord::Free() {
  if (!HasFlag(MadeInSlabBit)) {
    delete this;
    return;
  }
  // The whole object's address, whatever class made it.
  void* at = dynamic_cast<void*>(this);
  this->~TDataRecord();
  GiveRowSlot(at, sizeof(TDataRecord));
}

TRecordRef<TNullRecord> TNullRecord::Instance() {
  // Made once and never freed: DecReference does nothing.
  static TNullRecord* const instance = MakeRecord<TNullRecord>().Get();
  return TRecordRef<TNullRecord>::Share(instance);
}

void TNullRecord::DecReference() {}

TInsertRecord::TInsertRecord(TRecordKey, TFieldInfoList* fieldsList)
    : TFieldListDataRecord(fieldsList) {
  CountAliveIR.fetch_add(1);
}

TInsertRecord::~TInsertRecord() { CountAliveIR.fetch_sub(1); }

int32_t TInsertRecord::GetCountAliveIR() { return CountAliveIR.load(); }

}  // namespace kov::schema
