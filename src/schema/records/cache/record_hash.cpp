#include "schema/records/cache/record_hash.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <utility>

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

TTableRecordHash::TTableRecordHash(uintptr_t packedAddressEnd, size_t mostSlots)
    : fPackedAddressEnd(std::min(packedAddressEnd, kPackedAddressEnd)),
      fMostSlots(std::clamp(std::bit_floor(mostSlots), kMinimumSlots, kMostSlots)) {}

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

size_t TTableRecordHash::HomeOf(int32_t ID) const { return IDSlotHash(ID) & (fSlots.size() - 1); }

uint64_t TTableRecordHash::Pack(TRecordRef<TTableRecord> row) {
  const auto address = reinterpret_cast<uintptr_t>(row.Get());
  if (address < fPackedAddressEnd && (address & ((uintptr_t{1} << kAlignBits) - 1)) == 0) {
    row.Release();
    return address >> kAlignBits;
  }
  uint64_t place = fAside.size();
  if (!fAsideFree.empty()) {
    place = fAsideFree.back();
    fAsideFree.pop_back();
  } else {
    if (place >= kAsideBit) throw Exception("A record cache cannot hold so many rows");
    // Room to list every place free, so that giving a row back never
    // allocates (grown in doubling steps, as the list of places is).
    if (fAsideFree.capacity() <= place) fAsideFree.reserve(std::max<size_t>(16, 2 * place));
    fAside.push_back(nullptr);
  }
  fAside[place] = row.Release();
  return kAsideBit | place;
}

TTableRecord* TTableRecordHash::RowOf(uint64_t row) const {
  if (row & kAsideBit) return fAside[row & ~kAsideBit];
  return reinterpret_cast<TTableRecord*>(static_cast<uintptr_t>(row) << kAlignBits);
}

TRecordRef<TTableRecord> TTableRecordHash::Take(uint64_t row) {
  TRecordRef<TTableRecord> taken = TRecordRef<TTableRecord>::Adopt(RowOf(row));
  if (row & kAsideBit) {
    fAside[row & ~kAsideBit] = nullptr;
    fAsideFree.push_back(row & ~kAsideBit);
  }
  return taken;
}

size_t TTableRecordHash::Find(int32_t ID) const {
  if (fCount == 0) return kNoSlot;
  const size_t mask = fSlots.size() - 1;
  for (size_t at = HomeOf(ID);; at = (at + 1) & mask) {
    const uint64_t row = fSlots[at].Row();
    if (row == 0) return kNoSlot;
    if (RowOf(row)->ID == ID) return at;
  }
}

uint32_t TTableRecordHash::Place(uint64_t row, int32_t ID) {
  const size_t mask = fSlots.size() - 1;
  size_t at = HomeOf(ID);
  while (fSlots[at].Row() != 0) at = (at + 1) & mask;
  fSlots[at].SetRow(row);
  return static_cast<uint32_t>(at);
}

void TTableRecordHash::SetOlderSideOf(uint32_t slot, uint32_t to) {
  const uint32_t older = fSlots[slot].Older();
  if (older != kNoLink) {
    fSlots[older].SetNewer(to);
  } else {
    fOldest = to;
  }
}

void TTableRecordHash::SetNewerSideOf(uint32_t slot, uint32_t to) {
  const uint32_t newer = fSlots[slot].Newer();
  if (newer != kNoLink) {
    fSlots[newer].SetOlder(to);
  } else {
    fNewest = to;
  }
}

TRecordRef<TTableRecord> TTableRecordHash::TakeSlot(size_t slot) {
  TRecordRef<TTableRecord> taken = Take(fSlots[slot].Row());
  fSlots[slot].SetRow(0);
  const size_t mask = fSlots.size() - 1;
  // Backward-shift deletion: a later row of the run whose home does not lie
  // in the cyclic range (hole, at] moves into the hole, and its neighbours
  // in the use order follow it there.
  size_t hole = slot;
  for (size_t at = (slot + 1) & mask; fSlots[at].Row() != 0; at = (at + 1) & mask) {
    const size_t home = HomeOf(RowAt(at)->ID);
    const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    fSlots[hole] = std::exchange(fSlots[at], TSlot());
    const auto moved = static_cast<uint32_t>(hole);
    SetOlderSideOf(moved, moved);
    SetNewerSideOf(moved, moved);
    hole = at;
  }
  --fCount;
  return taken;
}

void TTableRecordHash::Rehash(size_t capacity) {
  if (capacity > fMostSlots) throw Exception("A record cache cannot hold so many rows");
  std::vector<TSlot> slots(capacity);
  slots.swap(fSlots);
  // The rows are placed oldest first, each made the newest, so the use
  // order comes across as it was.
  uint32_t next = std::exchange(fOldest, kNoLink);
  fNewest = kNoLink;
  while (next != kNoLink) {
    const TSlot& old = slots[next];
    next = old.Newer();
    LinkNewest(Place(old.Row(), RowOf(old.Row())->ID));
  }
}

void TTableRecordHash::Grow() {
  const auto wanted = static_cast<size_t>(fCount) + 1;
  if (!fSlots.empty() && !Overloaded(wanted, fSlots.size())) return;
  size_t capacity = fSlots.empty() ? kMinimumSlots : fSlots.size();
  while (Overloaded(wanted, capacity)) capacity *= 2;
  Rehash(capacity);
}

void TTableRecordHash::Shrink() {
  if (fCount == 0) {
    std::vector<TSlot>().swap(fSlots);
    fOldest = fNewest = kNoLink;
    return;
  }
  // Halved once at a time, at an eighth full, so a table that holds steady
  // does not re-size back and forth.
  if (fSlots.size() > kMinimumSlots && static_cast<size_t>(fCount) * 8 < fSlots.size())
    Rehash(fSlots.size() / 2);
}

void TTableRecordHash::LinkNewest(uint32_t slot) {
  fSlots[slot].SetOlder(fNewest);
  fSlots[slot].SetNewer(kNoLink);
  if (fNewest != kNoLink) {
    fSlots[fNewest].SetNewer(slot);
  } else {
    fOldest = slot;
  }
  fNewest = slot;
}

void TTableRecordHash::LinkOldest(uint32_t slot) {
  fSlots[slot].SetNewer(fOldest);
  fSlots[slot].SetOlder(kNoLink);
  if (fOldest != kNoLink) {
    fSlots[fOldest].SetOlder(slot);
  } else {
    fNewest = slot;
  }
  fOldest = slot;
}

void TTableRecordHash::Unlink(uint32_t slot) {
  SetOlderSideOf(slot, fSlots[slot].Newer());
  SetNewerSideOf(slot, fSlots[slot].Older());
  fSlots[slot].SetOlder(kNoLink);
  fSlots[slot].SetNewer(kNoLink);
}

TRecordRef<TTableRecord> TTableRecordHash::Evict(size_t slot) {
  Unlink(static_cast<uint32_t>(slot));
  TRecordRef<TTableRecord> row = TakeSlot(slot);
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
    if (held == kNoSlot || RowAt(held) != record.Get())
      throw Exception("Record " + std::to_string(ID) + " is held by another record cache");
    const auto slot = static_cast<uint32_t>(held);
    Unlink(slot);
    AddAsLeastRecentlyUsed ? LinkOldest(slot) : LinkNewest(slot);
    return;
  }
  if (held != kNoSlot) {
    replaced = Evict(held);
  } else {
    evicted = EvictForOneMore();
  }
  Grow();
  const uint32_t slot = Place(Pack(record), ID);
  record->SetInCache(true);
  ++fCount;
  AddAsLeastRecentlyUsed ? LinkOldest(slot) : LinkNewest(slot);
}

TRecordRef<TTableRecord> TTableRecordHash::EvictForOneMore() {
  // The largest table the links can name bounds an unbounded cache too.
  if (fOldest != kNoLink && ((fMaxElements > 0 && fCount >= fMaxElements) ||
                             Overloaded(static_cast<size_t>(fCount) + 1, fMostSlots)))
    return Evict(fOldest);
  return nullptr;
}

void TTableRecordHash::RequireHeld(const std::unique_lock<std::recursive_mutex>& Held) const {
  if (Held.mutex() != &fCS || !Held.owns_lock())
    throw Exception("The record cache is read without its lock");
}

void TTableRecordHash::AddNew(const TRecordRef<TTableRecord>& record,
                              const std::unique_lock<std::recursive_mutex>& Held) {
  RequireHeld(Held);
  if (!record) throw Exception("A record cache holds rows");
  // A row pushed out goes as this returns; the caller's hold of the lock
  // is a hold Add would be inside of too.
  const TRecordRef<TTableRecord> evicted = EvictForOneMore();
  Grow();
  const uint32_t slot = Place(Pack(record.ShareUnshared()), record->ID);
  record->SetInCacheUnshared();
  ++fCount;
  LinkNewest(slot);
}

void TTableRecordHash::Reserve(size_t rows) {
  auto lock = Lock();
  if (fMaxElements > 0) rows = std::min(rows, static_cast<size_t>(fMaxElements));
  size_t capacity = fSlots.empty() ? kMinimumSlots : fSlots.size();
  while (capacity < fMostSlots && Overloaded(rows, capacity)) capacity *= 2;
  if (capacity > fSlots.size()) Rehash(capacity);
}

size_t TTableRecordHash::TableSize() {
  auto lock = Lock();
  return fSlots.size();
}

TRecordRef<TTableRecord> TTableRecordHash::Get(int32_t ID) {
  auto lock = Lock();
  return Get(ID, lock);
}

TRecordRef<TTableRecord> TTableRecordHash::Get(int32_t ID,
                                               const std::unique_lock<std::recursive_mutex>& Held) {
  RequireHeld(Held);
  const size_t found = Find(ID);
  if (found == kNoSlot) return nullptr;
  const auto slot = static_cast<uint32_t>(found);
  if (slot != fNewest) {
    Unlink(slot);
    LinkNewest(slot);
  }
  return TRecordRef<TTableRecord>::Share(RowAt(slot));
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

bool TTableRecordHash::Replace(const TTableRecord& held, const TRecordRef<TTableRecord>& record) {
  if (!record || record->ID != held.ID || record->InCache())
    throw Exception("Record " + std::to_string(held.ID) + " cannot be replaced by another row");
  // The row taken out goes after the lock is let go (declared before it).
  TRecordRef<TTableRecord> replaced;
  auto lock = Lock();
  const size_t slot = Find(held.ID);
  if (slot == kNoSlot || RowAt(slot) != &held) return false;
  // The same ID has the same home, so the slot and its links stay. The new
  // row is packed first: a row kept aside may raise, with nothing changed.
  const uint64_t packed = Pack(record);
  replaced = Take(fSlots[slot].Row());
  replaced->SetInCache(false);
  fSlots[slot].SetRow(packed);
  record->SetInCache(true);
  return true;
}

void TTableRecordHash::Clear() {
  // The slots and the rows aside are taken out under the lock and their
  // references given back after it; nothing here allocates, since the
  // destructor clears too.
  std::vector<TSlot> slots;
  std::vector<TTableRecord*> aside;
  {
    auto lock = Lock();
    for (const TSlot& slot : fSlots)
      if (slot.Row() != 0) RowOf(slot.Row())->SetInCache(false);
    slots.swap(fSlots);
    aside.swap(fAside);
    std::vector<uint64_t>().swap(fAsideFree);
    fOldest = fNewest = kNoLink;
    fCount = 0;
  }
  for (const TSlot& slot : slots) {
    const uint64_t row = slot.Row();
    if (row != 0 && (row & kAsideBit) == 0) TRecordRef<TTableRecord>::Adopt(RowOf(row));
  }
  for (TTableRecord* row : aside)
    if (row) TRecordRef<TTableRecord>::Adopt(row);
}

std::vector<TRecordRef<TTableRecord>> TTableRecordHash::Rows() {
  auto lock = Lock();
  std::vector<TRecordRef<TTableRecord>> rows;
  rows.reserve(static_cast<size_t>(fCount));
  for (uint32_t at = fOldest; at != kNoLink; at = fSlots[at].Newer())
    rows.push_back(TRecordRef<TTableRecord>::Share(RowAt(at)));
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
