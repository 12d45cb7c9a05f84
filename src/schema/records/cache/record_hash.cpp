#include "schema/records/cache/record_hash.h"

#include <climits>

#include "schema/records/cache/cache_file.h"
#include "schema/records/internal_table.h"

namespace kov::schema {

TTableRecordHash::TTableRecordHash() {
  fTable.SetAutoRemove(true);
  // A removed element gives its reference back as it is destroyed.
  fTable.SetAutoRemoveHandleElementKeyFn([](TRecordRef<TTableRecord>&) {});
}

TTableRecordHash::~TTableRecordHash() { Clear(); }

void TTableRecordHash::SetMaxElements(int32_t maximum) {
  auto lock = Lock();
  fTable.SetMaxElements(maximum <= 0 ? containers::kHashUnlimitedElements : maximum);
  fMaxElements = maximum <= 0 ? 0 : maximum;
}

int32_t TTableRecordHash::MaxElements() {
  auto lock = Lock();
  return fMaxElements;
}

int32_t TTableRecordHash::Count() {
  auto lock = Lock();
  return fTable.GetNumberOfElements();
}

void TTableRecordHash::Add(const TRecordRef<TTableRecord>& record, bool AddAsLeastRecentlyUsed) {
  auto lock = Lock();
  fTable.Add(record, AddAsLeastRecentlyUsed);
}

TRecordRef<TTableRecord> TTableRecordHash::Get(int32_t ID) {
  auto lock = Lock();
  return Get(ID, lock);
}

TRecordRef<TTableRecord> TTableRecordHash::Get(int32_t ID,
                                               const std::unique_lock<std::recursive_mutex>& Held) {
  if (Held.mutex() != &fCS || !Held.owns_lock())
    throw Exception("The record cache is read without its lock");
  TRecordRef<TTableRecord> found;
  fTable.Get(ID, found);
  return found;
}

bool TTableRecordHash::Remove(int32_t ID) {
  auto lock = Lock();
  TRecordRef<TTableRecord> removed;
  return fTable.Get(ID, removed, true);
}

void TTableRecordHash::Clear() {
  auto lock = Lock();
  fTable.Clear();
}

std::vector<TRecordRef<TTableRecord>> TTableRecordHash::Rows() {
  auto lock = Lock();
  std::vector<TRecordRef<TTableRecord>> rows;
  rows.reserve(static_cast<size_t>(fTable.GetNumberOfElements()));
  auto view = fTable.GetView();
  TRecordRef<TTableRecord> row;
  while (view->Next(row)) rows.push_back(row);
  return rows;
}

int32_t TTableRecordHash::GetMaxCacheRecordsToSave() {
  return MaxCacheRecordsToSave(Count(), fTidyThreshold, fpercentOverThresholdToTidy);
}

void TTableRecordHash::SaveCache(core::TStream& AStream) {
  SaveRecordCache(AStream, fFCV, Rows(), GetMaxCacheRecordsToSave());
}

void TTableRecordHash::LoadCache(core::TStream& AStream, TInternalTable* ATable) {
  if (!ATable) throw ECacheFileError("A record cache is loaded for a table");
  LoadRecordCache(
      AStream, fFCV, ATable->FieldsList().Count(), INT32_MAX,
      [&] { return MakeRecord<TTableRecord>(ATable, false); },
      [&](TRecordRef<TTableRecord> row, int32_t stamp) {
        row->SetLastAccessed(static_cast<uint32_t>(stamp));
        Add(row, true);
        return true;
      });
}

}  // namespace kov::schema
