#include "schema/records/internal_table.h"

#include <climits>
#include <cstring>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/time/date_time.h"
#include "schema/fields/table_field_info.h"
#include "schema/record_settings.h"
#include "schema/records/cache_file.h"
#include "schema/records/shared_record_hash.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

TInternalTable::TInternalTable(TTableInfo& info) : fTableInfo(&info) {}

TInternalTable::~TInternalTable() {
  // Rows of a shared cache outlive this table object: they let go of it so
  // that the next table of the layout to fetch them takes them over.
  if (fTRHash && fTRHash.use_count() > 1) {
    auto lock = fTRHash->Lock();
    for (const auto& row : fTRHash->Rows()) {
      if (row->GetTable() == this) row->SetTable(nullptr);
    }
  }
}

TFieldInfoList& TInternalTable::FieldsList() const { return fTableInfo->FieldsList(); }

int32_t TInternalTable::StructureIndex() const { return fTableInfo->getStructureIndex(); }

void TInternalTable::SetConnectionIDs(int32_t user, int32_t resource, int32_t originator) {
  fUserID = user;
  fResID = resource;
  fOriginatorID = originator;
}

void TInternalTable::Open() {
  if (!fTableInfo->HasID()) return;
  fCacheRemovalBatch = 200;
  const TRecordLayerSettings& s = RecordLayerSettings();
  if (s.SharedStructure && s.FullySharedCache) {
    fTRHash = GetSharedTRHash(*this, fTableInfo->TableName(), StructureIndex(), FieldsList());
    return;
  }
  const std::string& name = fTableInfo->TableName();
  const bool bounded = IsBoundedCacheTable(name);
  core::TCustomIniFile& config = core::ConfigIni();
  fCacheArraySize =
      config.ReadInteger("Cache", name, bounded ? s.DefaultBoundedCacheSize : s.DefaultCacheSize);
  fCacheRemovalBatch = config.ReadInteger("Cache", name + "_FreeBatch", s.DefaultCacheRemovalBatch);
  fTidyThreshold = config.ReadInteger(
      "Cache", name + "_TidyThreshold",
      bounded ? s.DefaultBoundedTidyThreshold : s.DefaultTidyThreshold);
  fPercentOverThresholdToTidy = static_cast<float>(config.ReadFloat(
      "Cache", name + "_TidyPercent",
      bounded ? s.DefaultBoundedTidyPercentage : s.DefaultTidyPercentage));
  fTRHash = std::make_shared<TTableRecordHash>();
  fTRHash->SetMaxElements(fCacheArraySize);
  fTRHash->fTidyThreshold = fTidyThreshold;
  fTRHash->fpercentOverThresholdToTidy = fPercentOverThresholdToTidy;
}

int32_t TInternalTable::GetMaxCacheRecordsToSave() {
  return MaxCacheRecordsToSave(fTRHash ? fTRHash->Count() : 0, fTidyThreshold,
                               fPercentOverThresholdToTidy);
}

void TInternalTable::SaveCache(core::TStream& AStream) {
  if (!fTRHash) return;
  SaveRecordCache(AStream, GetFieldsCheck(FieldsList()), fTRHash->Rows(),
                  GetMaxCacheRecordsToSave());
}

void TInternalTable::LoadCache(core::TStream& AStream) {
  if (!fTRHash) return;
  const int32_t budget = fCacheArraySize > 0 ? fCacheArraySize - 1 : INT32_MAX;
  const size_t emptySize = static_cast<size_t>(FieldsList().Count() + 2) * OffsetWidth();
  LoadRecordCache(
      AStream, GetFieldsCheck(FieldsList()), budget,
      [&] { return MakeRecord<TTableRecord>(this, false); },
      [&](TRecordRef<TTableRecord> row, int32_t stamp) {
        if (row->Data.size() <= emptySize) return false;
        row->SetLastAccessed(static_cast<uint32_t>(stamp));
        fTRHash->Add(row, true);
        return true;
      });
}

TRecordRef<TTableRecord> TInternalTable::CreateTableRecord(int32_t ID, bool AllocateData) {
  TRecordRef<TTableRecord> row = MakeRecord<TTableRecord>(this, AllocateData);
  row->ID = ID;
  return row;
}

void TInternalTable::RecordAccessed(TTableRecord& AccessedTableRecord) {
  AccessedTableRecord.SetLastAccessed(fAccessTicker.fetch_add(1) + 1);
}

TRecordRef<TTableRecord> TInternalTable::GetNullTableRecord() {
  if (!fNullTableRecord) fNullTableRecord = CreateTableRecord(NullRecordID, false);
  return fNullTableRecord;
}

TRecordRef<TTableRecord> TInternalTable::GetTableRecord(int32_t ID, int32_t ChangeCount,
                                                        TRefreshList& RefreshList) {
  if (ID == NullRecordID) return GetNullTableRecord();
  if (!fTRHash) throw Exception("Table " + fTableInfo->TableName() + " is not open");
  auto lock = fTRHash->Lock();
  if (auto queued = RefreshList.find(ID); queued != RefreshList.end()) return queued->second;

  const bool shared = RecordLayerSettings().SharedStructure;
  auto fresh = [&](bool cache) {
    TRecordRef<TTableRecord> row = CreateTableRecord(ID, false);
    RecordAccessed(*row);
    row->SetChangeCount(ChangeCount);
    row->SetNeedsRefreshing(true);
    RefreshList.emplace(ID, row);
    if (cache) fTRHash->Add(row);
    return row;
  };

  TRecordRef<TTableRecord> cached = fTRHash->Get(ID);
  if (!cached) return fresh(true);
  if (!cached->GetTable()) cached->SetTable(this);
  const bool stale =
      (ChangeCount >= 0 && ChangeCount != cached->GetChangeCount()) || cached->GetDeleted();
  if (stale) {
    if (shared) {
      // Datasets that still show the old row keep it; the cache moves on.
      fTRHash->Remove(ID);
      return fresh(true);
    }
    RefreshList.emplace(ID, cached);
    cached->SetChangeCount(ChangeCount);
    cached->SetNeedsRefreshing(true);
    cached->SetDeleted(false);
    return cached;
  }
  if (shared && cached->GetNeedsRefreshing()) return fresh(false);
  return cached;
}

void TInternalTable::CacheInvalidateID(int32_t ID) {
  if (!fTRHash) return;
  auto lock = fTRHash->Lock();
  fTRHash->Remove(ID);
}

void TInternalTable::DumpCache() {
  if (fTRHash) fTRHash->Clear();
}

void TInternalTable::InvalidateCacheChangeCounts() {
  if (!fTRHash) return;
  for (const auto& row : fTRHash->Rows()) {
    if (row->GetChangeCount() > 0) row->SetChangeCount(row->GetChangeCount() - 1);
  }
}

TRecordRef<TTableRecord> TInternalTable::InsertTableRecordForChange(
    TTableChangesList& TableChangesList) {
  TRecordRef<TTableRecord> row = CreateTableRecord(0, true);
  TableChangesList.push_back(std::make_unique<TTableChange>(row, TC_Append));
  return row;
}

void TInternalTable::SetTrackingColumn(TTableRecord& row, const std::string& suffix,
                                       double value) {
  TTableFieldInfo* field = fTableInfo->GetFieldInfo(fTableInfo->TableName() + suffix);
  if (!field) return;
  uint8_t buffer[16] = {};
  switch (field->FieldType()) {
    case core::ftDate: {
      const int32_t days = DateTimeToDateDays(value);
      std::memcpy(buffer, &days, 4);
      break;
    }
    case core::ftTime: {
      const int32_t msecs = DateTimeToTimeMSecs(value);
      std::memcpy(buffer, &msecs, 4);
      break;
    }
    case core::ftDateTime:
    case core::ftTimeStamp: {
      const double msecs = DateTimeToTimeStampMSecs(value);
      std::memcpy(buffer, &msecs, 8);
      break;
    }
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
      std::memcpy(buffer, &value, 8);
      break;
    default: {
      const auto number = static_cast<int32_t>(value);
      std::memcpy(buffer, &number, 4);
    }
  }
  WriteFieldData(row.Data, BlockFieldOf(*field), buffer, -1);
}

void TInternalTable::SetChangeTracking(TTableRecord& row) {
  SetTrackingColumn(row, "_CHANGE_COUNT", row.GetChangeCount());
  SetTrackingColumn(row, "_CHANGE_USR_ID", GetUserID());
  SetTrackingColumn(row, "_CHANGE_DATE", core::LocalNow());
  SetTrackingColumn(row, "_CHANGE_RES_ID", GetResID());
  SetTrackingColumn(row, "_CHANGE_ORIGINATOR", GetOriginatorID());
}

void TInternalTable::CommitTableChangeList(TTableChangesList& TableChangesList) {
  for (const auto& change : TableChangesList) {
    TTableRecord& row = *change->TableRecord;
    switch (change->ChangeType) {
      case TC_Update:
        if (fTableInfo->HasChangeCount()) {
          row.SetChangeCount((row.GetChangeCount() + 1) % ChangeCountMod);
        }
        SetChangeTracking(row);
        break;
      case TC_Append:
        if (fTableInfo->HasChangeCount()) row.SetChangeCount(InsertChangeCount);
        if (TTableFieldInfo* idField = fTableInfo->GetIdFieldInfo()) {
          uint8_t buffer[16] = {};
          std::memcpy(buffer, &row.ID, 4);
          WriteFieldData(row.Data, BlockFieldOf(*idField), buffer, -1);
        }
        SetChangeTracking(row);
        break;
      case TC_Delete:
        row.SetDeleted(true);
        break;
    }
  }
  TableChangesList.clear();
}

void TInternalTable::UndoTableChanges(TTableChangesList& TableChangesList) {
  for (const auto& change : TableChangesList) {
    if (change->ChangeType == TC_Update) {
      change->TableRecord->Data = std::move(change->BackupTableRecordData);
    } else if (change->ChangeType == TC_Delete) {
      change->TableRecord->SetDeleted(false);
    }
  }
  TableChangesList.clear();
}

int32_t TInternalTable::HashValue(int32_t Value) {
  if (HashArraySize <= 0) return 0;
  fHashGenerator.seed(static_cast<uint32_t>(Value) ? static_cast<uint32_t>(Value) : 1u);
  return static_cast<int32_t>(fHashGenerator() % static_cast<uint32_t>(HashArraySize));
}

}  // namespace kov::schema
