#include "schema/records/cache/record_hash.h"

#include <climits>

#include "schema/records/cache/cache_file.h"
#include "schema/records/id_hash.h"
#include "schema/records/internal_table.h"

namespace kov::schema {

namespace {
// The smallest table made; it never shrinks below it.
constexpr size_t kMinimumSlots = 64;
// At most four slots in five are used, so a probe run stays short.
bool Overloaded(size_t count, size_t slots) { return count * 5 > slots * 4; }
}  // namespace

TTableRecordHash::TTableRecordHash() = default;

TTableRecordHash::~TTableRecordHash() { Clear(); }

void TTableRecordHash::SetMaxElements(int32_t maximum) {
  auto lock = Lock();
  if (maximum > 0 && maximum < fCount)
    throw Exception("Number of elements, already exceeds maximum array size");
  fMaxElements = maximum <= 0 ? 0 : maximum;
}

int32_t TTableRecordHash::MaxElements() {
  auto lock = Lock();
  return fMaxElements;
}

int32_t TTableRecordHash::Count() {
  auto lock = Lock();
  return fCount;
}

size_t TTableRecordHash::HomeOf(int32_t ID) const {
  return IDSlotHash(ID) & (fRows.size() - 1);
}

size_t TTableRecordHash::Find(int32_t ID) const {
  if (fCount == 0) return kNoSlot;
  const size_t mask = fRows.size() - 1;
  for (size_t at = HomeOf(ID);; at = (at + 1) & mask) {
    if (!fRows[at]) return kNoSlot;
    if (fRows[at]->ID == ID) return at;
  }
}

size_t TTableRecordHash::SlotOf(const TTableRecord& row) const {
  const size_t slot = Find(row.ID);
  if (slot != kNoSlot && fRows[slot].Get() == &row) return slot;
  // A row whose ID was changed while cached is found by itself.
  for (size_t at = 0; at < fRows.size(); ++at) {
    if (fRows[at].Get() == &row) return at;
  }
  throw Exception("Record " + std::to_string(row.ID) + " is not in its record cache");
}

void TTableRecordHash::Place(TRecordRef<TTableRecord> row) {
  const size_t mask = fRows.size() - 1;
  size_t at = HomeOf(row->ID);
  while (fRows[at]) at = (at + 1) & mask;
  fRows[at] = std::move(row);
}

TRecordRef<TTableRecord> TTableRecordHash::TakeSlot(size_t slot) {
  TRecordRef<TTableRecord> taken = std::move(fRows[slot]);
  const size_t mask = fRows.size() - 1;
  // Backward-shift deletion: a later row of the run whose home does not lie
  // in the cyclic range (hole, at] moves into the hole.
  size_t hole = slot;
  for (size_t at = (slot + 1) & mask; fRows[at]; at = (at + 1) & mask) {
    const size_t home = HomeOf(fRows[at]->ID);
    const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    fRows[hole] = std::move(fRows[at]);
    hole = at;
  }
  --fCount;
  return taken;
}

void TTableRecordHash::Rehash(size_t capacity) {
  std::vector<TRecordRef<TTableRecord>> rows(capacity);
  rows.swap(fRows);
  for (TRecordRef<TTableRecord>& row : rows) {
    if (row) Place(std::move(row));
  }
}

void TTableRecordHash::Grow() {
  const auto wanted = static_cast<size_t>(fCount) + 1;
  if (!fRows.empty() && !Overloaded(wanted, fRows.size())) return;
  size_t capacity = fRows.empty() ? kMinimumSlots : fRows.size();
  while (Overloaded(wanted, capacity)) capacity *= 2;
  Rehash(capacity);
}

void TTableRecordHash::Shrink() {
  if (fCount == 0) {
    std::vector<TRecordRef<TTableRecord>>().swap(fRows);
    return;
  }
  // Halved once at a time, at an eighth full, so a table that holds steady
  // does not re-size back and forth.
  if (fRows.size() > kMinimumSlots && static_cast<size_t>(fCount) * 8 < fRows.size())
    Rehash(fRows.size() / 2);
}

void TTableRecordHash::LinkNewest(TTableRecord& row) {
  row.fOlder = fNewest;
  row.fNewer = nullptr;
  (fNewest ? fNewest->fNewer : fOldest) = &row;
  fNewest = &row;
}

void TTableRecordHash::LinkOldest(TTableRecord& row) {
  row.fNewer = fOldest;
  row.fOlder = nullptr;
  (fOldest ? fOldest->fOlder : fNewest) = &row;
  fOldest = &row;
}

void TTableRecordHash::Unlink(TTableRecord& row) {
  (row.fOlder ? row.fOlder->fNewer : fOldest) = row.fNewer;
  (row.fNewer ? row.fNewer->fOlder : fNewest) = row.fOlder;
  row.fOlder = row.fNewer = nullptr;
}

TRecordRef<TTableRecord> TTableRecordHash::Evict(size_t slot) {
  TRecordRef<TTableRecord> row = TakeSlot(slot);
  Unlink(*row);
  row->SetInCache(false);
  return row;
}

void TTableRecordHash::Add(const TRecordRef<TTableRecord>& record, bool AddAsLeastRecentlyUsed) {
  if (!record) throw Exception("A record cache holds rows");
  // Rows this gives back go after the lock is let go (declared before it).
  TRecordRef<TTableRecord> replaced;
  TRecordRef<TTableRecord> evicted;
  auto lock = Lock();
  const int32_t ID = record->ID;
  const size_t held = Find(ID);
  if (record->InCache()) {
    if (held == kNoSlot || fRows[held] != record)
      throw Exception("Record " + std::to_string(ID) + " is held by another record cache");
    Unlink(*record);
    AddAsLeastRecentlyUsed ? LinkOldest(*record) : LinkNewest(*record);
    return;
  }
  if (held != kNoSlot) {
    replaced = Evict(held);
  } else if (fMaxElements > 0 && fCount >= fMaxElements && fOldest) {
    evicted = Evict(SlotOf(*fOldest));
  }
  Grow();
  record->SetInCache(true);
  AddAsLeastRecentlyUsed ? LinkOldest(*record) : LinkNewest(*record);
  Place(record);
  ++fCount;
}

TRecordRef<TTableRecord> TTableRecordHash::Get(int32_t ID) {
  auto lock = Lock();
  return Get(ID, lock);
}

TRecordRef<TTableRecord> TTableRecordHash::Get(int32_t ID,
                                               const std::unique_lock<std::recursive_mutex>& Held) {
  if (Held.mutex() != &fCS || !Held.owns_lock())
    throw Exception("The record cache is read without its lock");
  const size_t slot = Find(ID);
  if (slot == kNoSlot) return nullptr;
  TTableRecord& row = *fRows[slot];
  if (&row != fNewest) {
    Unlink(row);
    LinkNewest(row);
  }
  return fRows[slot];
}

bool TTableRecordHash::Remove(int32_t ID) {
  TRecordRef<TTableRecord> removed;
  auto lock = Lock();
  const size_t slot = Find(ID);
  if (slot == kNoSlot) return false;
  removed = Evict(slot);
  Shrink();
  return true;
}

void TTableRecordHash::Clear() {
  std::vector<TRecordRef<TTableRecord>> rows;  // given back after the lock
  auto lock = Lock();
  for (TTableRecord* row = fOldest; row;) {
    TTableRecord* next = row->fNewer;
    row->fOlder = row->fNewer = nullptr;
    row->SetInCache(false);
    row = next;
  }
  fOldest = fNewest = nullptr;
  fCount = 0;
  rows.swap(fRows);
}

std::vector<TRecordRef<TTableRecord>> TTableRecordHash::Rows() {
  auto lock = Lock();
  std::vector<TRecordRef<TTableRecord>> rows;
  rows.reserve(static_cast<size_t>(fCount));
  for (TTableRecord* row = fOldest; row; row = row->fNewer)
    rows.push_back(TRecordRef<TTableRecord>::Share(row));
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
      [&] { return ATable->CreateTableRecord(NullRecordID, false); },
      [&](TRecordRef<TTableRecord> row, int32_t /*stamp*/) {
        Add(row, true);
        return true;
      });
}

}  // namespace kov::schema
