#include "schema/records/table_record.h"

#include <mutex>

#include "core/stream/value_encoding.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/record_settings.h"
#include "schema/records/internal_table.h"

namespace kov::schema {

namespace {

// Rows whose last reference went while DontDeleteTableRecords was on: kept
// for the life of the process so that a late use is reported, not read from
// freed memory.
void Retain(TTableRecord* record) {
  static std::mutex lock;
  static auto* retained = new std::vector<TTableRecord*>();
  std::lock_guard<std::mutex> guard(lock);
  retained->push_back(record);
}

}  // namespace

TTableRecord::TTableRecord(TRecordKey, TInternalTable* ATable, bool AllocateData) {
  SetTable(ATable);
  if (AllocateData && ATable) Data = NewRecordBlock(ATable->FieldsList().Count());
}

TTableRecord::~TTableRecord() { FreeData(); }

void TTableRecord::FreeData() { TRecordBlock().swap(Data); }

void TTableRecord::IncReference(int32_t Number) {
  const int32_t hadReference = fHasRefcount.exchange(1);
  const int32_t before = AddReferences(Number);
  if (before <= 0 && hadReference == 1) {
    AddReferences(-Number);
    throw Exception("Inc Ref on freed table record");
  }
}

void TTableRecord::DecReference() {
  const int32_t before = RemoveReference();
  if (before == 1) {
    if (RecordLayerSettings().DontDeleteTableRecords) {
      Retain(this);
    } else {
      FreeData();
      delete this;
    }
  } else if (before < 1) {
    // Only a reference can give a reference back, so this is a count
    // broken elsewhere; it is undone rather than freeing twice. The caller
    // is a destructor, which must not raise.
    AddReferences(1);
  }
}

void TTableRecord::SetTable(TInternalTable* ATable) {
  fTable = ATable;
  fTableIndex = ATable ? ATable->StructureIndex() : -1;
}

TFieldInfoList* TTableRecord::GetFieldsList() { return fTable ? &fTable->FieldsList() : nullptr; }

int32_t TTableRecord::GetChangeCount() const {
  return fChangeCount == InsertChangeCount ? 1 : fChangeCount;
}

void TTableRecord::SetNeedsRefreshing(bool Value) {
  flags = Value ? (flags | NeedsRefreshingBit) : (flags & ~NeedsRefreshingBit);
}

TTableFieldInfo& TTableRecord::StoredField(int32_t FieldNumber, const char* error) {
  TFieldInfoList* fields = GetFieldsList();
  TFieldInfo* item = fields && FieldNumber >= 0 && FieldNumber < fields->Count()
                         ? fields->GetItem(FieldNumber)
                         : nullptr;
  auto* field = dynamic_cast<TTableFieldInfo*>(item);
  if (!field) throw Exception(error);
  return *field;
}

bool TTableRecord::GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode mode,
                                core::TDateTime HistoryDate) {
  if (Data.empty()) return false;
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo expected");
  if (field.MultiValueType() == mv_Linked) {
    // The value is the sorted descriptions of the linked rows, which are
    // read through the linked table's move-to datasets.
    throw Exception("Reading a set of links needs the linked table's datasets: " +
                    field.FieldName());
  }
  return schema::GetFieldData(Data, BlockFieldOf(field), FieldBuffer, mode, HistoryDate);
}

int32_t TTableRecord::GetFieldDataSize(int32_t FieldNumber) {
  if (Data.empty()) return 0;
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo expected");
  return schema::GetFieldDataSize(Data, BlockFieldOf(field));
}

core::THistoryArray TTableRecord::GetHistoryArray(int32_t FieldNumber) {
  if (Data.empty()) return {};
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo Expected");
  return schema::GetHistoryArray(Data, BlockFieldOf(field));
}

void TTableRecord::SetFieldData(int32_t FieldNumber, const void* FieldBuffer, int32_t FieldSize) {
  if (FieldNumber == DeletionField) {
    throw Exception(
        "TTableRecord SetField Data should no longer be passed a deletion field index");
  }
  TTableFieldInfo& field = StoredField(FieldNumber, "TableFieldInfo Expected");
  WriteFieldData(Data, BlockFieldOf(field), FieldBuffer, FieldSize);
}

bool TTableRecord::FieldHistoryEligable(int32_t, const core::THistoryArray&, core::TSecurity,
                                        std::string& ErrorString) {
  ErrorString.clear();
  return false;
}

TRecordRef<TDataRecord> TTableRecord::Duplicate() {
  if (Data.empty()) throw Exception("Duplicate where data is nil");
  TRecordRef<TDuplicateTableRecord> copy =
      MakeRecord<TDuplicateTableRecord>(TRecordRef<TTableRecord>::Share(this));
  copy->Data = Data;
  copy->SetFieldOverride(fFieldOverride);
  copy->ID = ID;
  copy->SetChangeCount(GetChangeCount());
  copy->SetTable(fTable);
  if (fTable) fTable->HandleDuplicate(*copy);
  return copy;
}

void TTableRecord::WriteToStream(core::TStream& AStream) const {
  if (Data.empty()) return;
  core::writeIntToStream(ID, AStream);
  core::writeIntToStream(fChangeCount, AStream);
  StreamTableData(Data, AStream);
}

void TTableRecord::ReadFromStream(core::TStream& AStream) {
  ID = core::ReadIntFromStream(AStream);
  fChangeCount = core::ReadIntFromStream(AStream);
  ReadDataFromStream(AStream);
}

void TTableRecord::ReadDataFromStream(core::TStream& AStream) {
  // Blocks in memory use the process-wide offset width, whatever the stream.
  if (!DeStreamTableData(AStream, Data)) SetDeleted(true);
}

void TTableRecord::AddToChangeList(TTableChangesList& TableChangesList) {
  TableChangesList.push_back(
      std::make_unique<TTableChange>(TRecordRef<TTableRecord>::Share(this), TC_Update));
}

TDuplicateTableRecord::TDuplicateTableRecord(TRecordKey key, TRecordRef<TTableRecord> DuplicateOf)
    : TTableRecord(key, nullptr, false), fDuplicateOf(std::move(DuplicateOf)) {}

TTableChange::TTableChange(TRecordRef<TTableRecord> ATableRecord, TChangeType type)
    : TableRecord(std::move(ATableRecord)), ChangeType(type) {
  if (TableRecord) BackupTableRecordData = TableRecord->Data;
}

}  // namespace kov::schema
