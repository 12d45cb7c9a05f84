#pragma once

// A table's record cache: rows by ID with a least-recently-used order,
// bounded when given a maximum (the oldest rows are then given back as new
// ones arrive). Each cached row carries the cache's own reference, held by
// its slot, so removing a row from the cache gives it back.
//
// A cache may hold many rows, so each costs little beyond the row itself:
// the rows sit in an open-addressing table (at most four slots in five
// used; a probe compares the row's own ID) whose slot holds the row's
// reference and its place in the use order, the slots of the next older and
// newer rows, so the row carries no links of its own and a look-up, a move
// to the most recently used end and an eviction allocate nothing. A slot is
// 12 bytes: the row's address in 44 bits (a row is 16-byte aligned, so its
// address less its four zero bits), each link in 26. A row whose address
// does not fit (unaligned, or at or above the packed range) is kept aside
// in a list of its own, its slot naming its place there.
//
// Thread safety: every operation takes the cache's lock, which a thread may
// take again while holding it; the table's record fetch holds it across
// several operations (Lock).

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/stream/stream.h"
#include "schema/records/table_record.h"

namespace kov::schema {

class TTableRecordHash {
 public:
  TTableRecordHash();
  // Rows at or above packedAddressEnd are kept aside (a test moves the end
  // down to exercise the list; 0 keeps every row aside). The table grows to
  // at most mostSlots slots (a test lowers it to reach the limit).
  explicit TTableRecordHash(uintptr_t packedAddressEnd, size_t mostSlots = kMostSlots);
  virtual ~TTableRecordHash();
  TTableRecordHash(const TTableRecordHash&) = delete;
  TTableRecordHash& operator=(const TTableRecordHash&) = delete;

  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(fCS); }

  // 0 or less: unlimited. A full bounded cache drops its oldest row, as does
  // any cache at its largest table (the rows four in five of kMostSlots
  // hold, 26,843,545). A bound below the rows already held raises.
  void SetMaxElements(int32_t maximum);
  // The bound; 0 when unlimited.
  int32_t MaxElements();
  int32_t Count();
  // Adds at the most recently used end, or the least with the flag. A row
  // of an ID already cached takes the place of the row held; a row already
  // in this cache under its ID only moves. A row held by another cache
  // raises.
  void Add(const TRecordRef<TTableRecord>& record, bool AddAsLeastRecentlyUsed = false);
  // A row just made, which no other thread can reach yet, added at the most
  // recently used end by a caller that found its ID absent under the
  // cache's lock and holds it still (Held): Add without its look-up.
  void AddNew(const TRecordRef<TTableRecord>& record,
              const std::unique_lock<std::recursive_mutex>& Held);
  // A table with room for rows rows (at most the bound's, and at most the
  // largest table's), so that adding that many grows it at most once.
  void Reserve(size_t rows);
  // The slots of the table (0 while it has none).
  size_t TableSize();
  // The cached row of ID, made the most recently used; null when absent.
  TRecordRef<TTableRecord> Get(int32_t ID);
  // As Get, for a caller that holds the cache's lock (Held, from Lock)
  // across several look-ups: the lock is not taken again.
  TRecordRef<TTableRecord> Get(int32_t ID, const std::unique_lock<std::recursive_mutex>& Held);
  // Takes the row of ID out of the cache; false when absent.
  bool Remove(int32_t ID);
  // Puts record, a row of the same ID that no cache holds, in the place of
  // held, keeping that place in the use order; false (and nothing changed)
  // when the cache no longer holds held.
  bool Replace(const TTableRecord& held, const TRecordRef<TTableRecord>& record);
  void Clear();
  // The cached rows, least recently used first.
  std::vector<TRecordRef<TTableRecord>> Rows();

  int32_t fTidyThreshold = 0;
  double fpercentOverThresholdToTidy = 0;
  uint32_t fFCV = 0;  // the layout check value of the cache files

  int32_t GetMaxCacheRecordsToSave();
  virtual void SaveCache(core::TStream& AStream);
  // Rows read get the table; their access stamps run down from the largest
  // value, the file's first row ending most recently used.
  void LoadCache(core::TStream& AStream, TInternalTable* ATable);

 private:
  static constexpr size_t kNoSlot = SIZE_MAX;
  static constexpr int kRowBits = 44;
  static constexpr int kLinkBits = 26;
  // A slot's row bits with this set name the row's place in fAside.
  static constexpr uint64_t kAsideBit = uint64_t{1} << (kRowBits - 1);
  static constexpr int kAlignBits = 4;
  // The end of the addresses a slot holds packed.
  static constexpr uintptr_t kPackedAddressEnd = uintptr_t{1} << (kRowBits - 1 + kAlignBits);
  // No slot in the use order: before the oldest, after the newest.
  static constexpr uint32_t kNoLink = (uint32_t{1} << kLinkBits) - 1;
  // The largest table whose slots the links can name (kNoLink apart).
  static constexpr size_t kMostSlots = size_t{1} << (kLinkBits - 1);
  // Three 32-bit words: the row's 44 bits (0: a free slot), then the older
  // link's 26, then the newer link's 26.
  class TSlot {
   public:
    uint64_t Row() const { return w_[0] | (uint64_t{w_[1]} & 0xFFF) << 32; }
    uint32_t Older() const { return w_[1] >> 12 | (w_[2] & 0x3F) << 20; }
    uint32_t Newer() const { return w_[2] >> 6; }
    void SetRow(uint64_t row) {
      w_[0] = static_cast<uint32_t>(row);
      w_[1] = (w_[1] & ~uint32_t{0xFFF}) | static_cast<uint32_t>(row >> 32);
    }
    void SetOlder(uint32_t link) {
      w_[1] = (w_[1] & 0xFFF) | link << 12;
      w_[2] = (w_[2] & ~uint32_t{0x3F}) | link >> 20;
    }
    void SetNewer(uint32_t link) { w_[2] = (w_[2] & 0x3F) | link << 6; }

   private:
    uint32_t w_[3] = {0, kNoLink << 12, (kNoLink >> 20) | kNoLink << 6};
  };
  static_assert(sizeof(TSlot) == 12);
  // A row's reference packed into a slot's row bits, and back; Take gives
  // the reference back and frees the row's place aside.
  uint64_t Pack(TRecordRef<TTableRecord> row);
  TTableRecord* RowOf(uint64_t row) const;
  TTableRecord* RowAt(size_t slot) const { return RowOf(fSlots[slot].Row()); }
  TRecordRef<TTableRecord> Take(uint64_t row);
  // The slot of ID, or kNoSlot.
  size_t Find(int32_t ID) const;
  size_t HomeOf(int32_t ID) const;
  // Puts a row's packed bits in the first free slot from its ID's home
  // (room is there), outside the use order; answers the slot.
  uint32_t Place(uint64_t row, int32_t ID);
  // Empties a slot already out of the use order, moving later rows of the
  // run back (their places in the order with them) so that no look-up
  // stops short; answers the row the slot held.
  TRecordRef<TTableRecord> TakeSlot(size_t slot);
  // Room for Count() + 1 rows within the load bound.
  void Grow();
  // The rows placed in a table of capacity slots, their use order kept.
  void Rehash(size_t capacity);
  // A smaller table when the rows have fallen far below it.
  void Shrink();
  void LinkNewest(uint32_t slot);
  void LinkOldest(uint32_t slot);
  void Unlink(uint32_t slot);
  // Repoints the link that names slot to to: its older neighbour's newer
  // link, or the oldest end (and likewise for the newer side).
  void SetOlderSideOf(uint32_t slot, uint32_t to);
  void SetNewerSideOf(uint32_t slot, uint32_t to);
  // The row at slot leaves the cache; its reference is given back when the
  // answer goes.
  TRecordRef<TTableRecord> Evict(size_t slot);
  // The oldest row leaves a full cache (a bounded one at its bound, or any
  // at its largest table) to make room for one more; null when none left.
  TRecordRef<TTableRecord> EvictForOneMore();
  // Raises unless Held holds this cache's lock.
  void RequireHeld(const std::unique_lock<std::recursive_mutex>& Held) const;

  std::recursive_mutex fCS;
  // The table (its size a power of two, or empty).
  std::vector<TSlot> fSlots;
  int32_t fCount = 0;
  int32_t fMaxElements = 0;
  uint32_t fOldest = kNoLink;
  uint32_t fNewest = kNoLink;
  uintptr_t fPackedAddressEnd = kPackedAddressEnd;
  size_t fMostSlots = kMostSlots;
  // The rows kept aside, each held by a reference handed over; null marks
  // a free place, listed in fAsideFree.
  std::vector<TTableRecord*> fAside;
  std::vector<uint64_t> fAsideFree;
};

}  // namespace kov::schema
