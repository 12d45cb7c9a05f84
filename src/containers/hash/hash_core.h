#pragma once

// The chained hash table shared by the generic hash tables (hash_table.h) and
// the older template form (template_hash_table.h): prime-sized bucket array
// that grows and shrinks with the element count, singly linked bucket chains,
// an optional doubly linked access list (least to most recently used) that
// drives eviction and the views, and an optional re-entrant lock.
//
// Records come from a fixed-size block allocator. Besides its chain and access
// links each record owns a slot of a designation table; a position
// (IteratorPosition) names a record by slot index and the slot's generation.
// Freeing a record bumps the generation, so a view or iterator whose record was
// removed under it is detected and raises instead of reading freed memory.
// Records never move, so positions survive a re-size of the bucket array.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "containers/containers_common.h"
#include "containers/handlers.h"
#include "containers/fix_size_alloc.h"
#include "containers/hash/hash_primes.h"
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::containers {

// Receives one element by reference: the type of every disposal and eviction
// callback of the hash tables. An empty callback is skipped.
template <class E>
using GHashHandleElementFn = Callback<void(E&)>;

inline constexpr int32_t kHashUnlimitedElements = 2147483647;
inline constexpr int32_t kHashInitialSize = 128;

inline constexpr const char* kHashMsgMaxReached = "Cannot add, Maximum nuber of elements Reached";
inline constexpr const char* kHashMsgExceedsMax =
    "Number of elements, already exceeds maximum array size";
inline constexpr const char* kHashMsgEndOfRange = "At End of Range";
inline constexpr const char* kHashMsgRecordNotFound = "Couldn't find Record";
inline constexpr const char* kHashMsgStalePosition =
    "Hash table position refers to a record no longer in the table";
inline constexpr const char* kHashMsgNoRecord = "Hash table position does not designate a record";

// One record per element.
template <class K, class E>
struct RHashTableElementKeyPair {
  K Key;
  E Element;
  RHashTableElementKeyPair* NextInBucket = nullptr;
  RHashTableElementKeyPair* RecordAccessedBefore = nullptr;  // towards least recently used
  RHashTableElementKeyPair* RecordAccessedAfter = nullptr;   // towards most recently used
  // Designation-table index, taken when a position first names the record.
  mutable uint32_t Slot = 0xFFFFFFFFu;
  // The handler's hash of Key, kept so that re-sizing does not hash again and
  // a chain walk compares keys only when the hashes agree.
  int32_t Hash = 0;
};

template <class K, class E>
using PHashTableElementKeyPair = RHashTableElementKeyPair<K, E>*;

namespace detail {

// Bucket heads, all null when made. Taken zeroed from calloc, which skips
// clearing memory that comes fresh from the system: large tables re-size
// without touching every page twice.
template <class Record>
class BucketArray {
 public:
  BucketArray() = default;
  explicit BucketArray(int32_t size)
      : heads_(static_cast<Record**>(std::calloc(static_cast<size_t>(size), sizeof(Record*)))),
        size_(size) {
    if (!heads_ && size > 0) throw std::bad_alloc();
  }
  Record*& operator[](int32_t i) { return heads_.get()[i]; }
  Record* operator[](int32_t i) const { return heads_.get()[i]; }
  Record** begin() { return heads_.get(); }
  Record** end() { return heads_.get() + size_; }
  void swap(BucketArray& other) noexcept {
    heads_.swap(other.heads_);
    std::swap(size_, other.size_);
  }

 private:
  struct Free {
    void operator()(Record** p) const { std::free(p); }
  };
  std::unique_ptr<Record*[], Free> heads_;
  int32_t size_ = 0;
};

template <class K, class E, class H>
class HashTableCore {
 public:
  using Record = RHashTableElementKeyPair<K, E>;
  using HandleFn = GHashHandleElementFn<E>;

  HashTableCore(bool UseLastAccessed, CAllocClass AllocatorClass, bool isThreadSafe)
      : fUseLastAccessed(UseLastAccessed),
        fThreadSafe(isThreadSafe),
        fAllocator(MakeAllocator(AllocatorClass, static_cast<int32_t>(sizeof(Record)))) {
    static_assert(alignof(Record) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    SetArraySize(kHashInitialSize);
  }

  HashTableCore(const HashTableCore&) = delete;
  HashTableCore& operator=(const HashTableCore&) = delete;

  // Records still held are released with the table; no callback runs.
  ~HashTableCore() {
    for (Record*& head : fHashArray) {
      while (Record* r = head) {
        head = r->NextInBucket;
        DisposeRecord(r);
      }
    }
  }

  // True and the element when a record with an equal key exists; with
  // RemoveElement the record leaves the table. A plain hit becomes the most
  // recently used record. False leaves Element untouched.
  bool Get(const K& Key, E& Element, bool RemoveElement = false) {
    Lock lock(*this);
    const int32_t hash = H::HashValue(Key);
    Record** link = &fHashArray[BucketOf(hash)];
    for (Record* r = *link; r; link = &r->NextInBucket, r = *link) {
      if (r->Hash != hash || !HandlerEqual<H>(r->Key, Key)) continue;
      if (!RemoveElement) {
        Element = r->Element;
        if (fUseLastAccessed && r != fLastAccessedPRecord) {
          RemovePRecordFromAccessedList(r);
          AppendMostRecent(r);
        }
        return true;
      }
      Element = std::move(r->Element);
      if (fUseLastAccessed) RemovePRecordFromAccessedList(r);
      *link = r->NextInBucket;
      DisposeRecord(r);
      --fNumElements;
      ConfirmSizings();
      return true;
    }
    return false;
  }

  // Removes every record, handing each element to DisposeFN (when set) in
  // bucket order. Each record is out of the table before its callback runs, so
  // a callback that raises leaves a consistent table holding the rest.
  void Clear(const HandleFn& DisposeFN) {
    Lock lock(*this);
    if (DisposeFN) {
      for (Record*& head : fHashArray) {
        while (Record* r = head) {
          head = r->NextInBucket;
          if (fUseLastAccessed) RemovePRecordFromAccessedList(r);
          --fNumElements;
          RecordReleaser release(*this, r);
          DisposeFN(r->Element);
        }
      }
    } else {
      for (Record*& head : fHashArray) {
        while (Record* r = head) {
          head = r->NextInBucket;
          DisposeRecord(r);
        }
      }
    }
    fFirstAccessedPRecord = fLastAccessedPRecord = nullptr;
    fNumElements = 0;
    ConfirmSizings();
  }
  void Clear() { Clear(HandleFn()); }

  int32_t GetNumberOfElements() const { return fNumElements; }
  // Current number of buckets.
  int32_t GetHashArraySize() const { return fHashArraySize; }

  bool ThreadSafe() const { return fThreadSafe; }
  // Switch only while no other thread uses the table.
  void SetThreadSafe(bool Value) { fThreadSafe = Value; }

  int32_t MinimumSize() const { return fMinimumSize; }
  void SetMinimumSize(int32_t Size) {
    const int32_t minimum = GetClosestPrime(Size);
    if (fHashArraySize < Size) SetArraySize(Size);
    fMinimumSize = minimum;
  }

  bool DelayDownSize() const { return fDelayDownSize; }
  // Switching the delay off re-checks the size at once.
  void SetDelayDownSize(bool Value) {
    fDelayDownSize = Value;
    if (!Value) ConfirmSizings();
  }

  int32_t MaxElements() const { return fMaxElements; }
  // 0 or less means unlimited. Lowering the limit never evicts.
  void SetMaxElements(int32_t Size) {
    if (Size <= 0) {
      fMaxElements = kHashUnlimitedElements;
    } else if (Size < fNumElements) {
      throw Exception(kHashMsgExceedsMax);
    } else {
      fMaxElements = Size;
    }
  }

  bool AutoRemove() const { return fAutoRemove; }
  // When full, evict the least recently used record instead of failing (only
  // with the access list).
  void SetAutoRemove(bool Value) { fAutoRemove = Value; }
  const HandleFn& AutoRemoveHandleElementKeyFn() const { return fAutoRemoveHandleElementKeyFn; }
  // Called with each element that auto-remove evicts.
  void SetAutoRemoveHandleElementKeyFn(HandleFn Fn) {
    fAutoRemoveHandleElementKeyFn = std::move(Fn);
  }

  // Inserts without checking for an equal key.
  void InternalInsert(const K& Key, const E& Element, bool AddAsLeastRecentlyUsed) {
    Lock lock(*this);
    InsertRecord(Key, Element, AddAsLeastRecentlyUsed, false);
  }
  // The same, answering the new record's position.
  IteratorPosition InternalInsertAt(const K& Key, const E& Element, bool AddAsLeastRecentlyUsed) {
    Lock lock(*this);
    return PositionOf(InsertRecord(Key, Element, AddAsLeastRecentlyUsed, true));
  }

  // Evicts up to ToRemove records from the least recently used end, handing
  // each element to HandleElementKeyFn (when set). The bucket array does not
  // shrink meanwhile.
  void RemoveLeastRecentlyUsedElements(int32_t ToRemove, const HandleFn& HandleElementKeyFn) {
    Lock lock(*this);
    DelayRestorer delay(*this);
    for (int32_t i = 0; i < ToRemove && fFirstAccessedPRecord; ++i) {
      Record* r = fFirstAccessedPRecord;
      RemovePRecordFromAccessedList(r);
      UnlinkFromChain(r);
      --fNumElements;
      RecordReleaser release(*this, r);
      if (HandleElementKeyFn) HandleElementKeyFn(r->Element);
    }
    delay.RestoreAndConfirm();
  }

  // One step of a view along the access list: forward from the least recently
  // used end, backward from the most recently used end. Cursor is
  // IterStartPosition when on no record.
  bool StepAccessList(IteratorPosition& Cursor, bool Forward, E& Element) const {
    Record* next;
    if (IsStartPos(Cursor)) {
      next = Forward ? fFirstAccessedPRecord : fLastAccessedPRecord;
    } else {
      const Record* at = Designated(Cursor);
      next = Forward ? at->RecordAccessedAfter : at->RecordAccessedBefore;
    }
    if (!next) {
      Cursor = IterStartPosition;
      return false;
    }
    const IteratorPosition at = PositionOf(next);
    Element = next->Element;
    Cursor = at;
    return true;
  }

  // Advances a position in bucket order (each chain from its head); false and
  // the end sentinel after the last record.
  bool IteratorNext(IteratorPosition& IterPos) const {
    if (IsEndPos(IterPos)) throw Exception(kHashMsgEndOfRange);
    int32_t bucket = 0;
    if (!IsStartPos(IterPos)) {
      const Record* r = Designated(IterPos);
      if (r->NextInBucket) {
        IterPos = PositionOf(r->NextInBucket);
        return true;
      }
      bucket = BucketOf(r->Hash) + 1;
    }
    for (; bucket < fHashArraySize; ++bucket) {
      if (Record* head = fHashArray[bucket]) {
        IterPos = PositionOf(head);
        return true;
      }
    }
    IterPos = IterEndPosition;
    return false;
  }

  // Removes the record at the position after moving the position on to the
  // next record; returns whether there is one. The bucket array keeps its size.
  bool IteratorRemove(IteratorPosition& IterPos) {
    if (IsEndPos(IterPos)) throw Exception(kHashMsgEndOfRange);
    Record* r = Designated(IterPos);
    const bool result = IteratorNext(IterPos);
    if (!UnlinkFromChain(r)) throw Exception(kHashMsgRecordNotFound);
    if (fUseLastAccessed) RemovePRecordFromAccessedList(r);
    DisposeRecord(r);
    --fNumElements;
    return result;
  }

  K GetKey(const IteratorPosition& IterPos) const { return Designated(IterPos)->Key; }
  E GetElement(const IteratorPosition& IterPos) const { return Designated(IterPos)->Element; }

 private:
  // Takes the table's lock for the scope when the table is thread-safe.
  class Lock {
   public:
    explicit Lock(const HashTableCore& t) : m_(t.fThreadSafe ? &t.fCS : nullptr) {
      if (m_) m_->lock();
    }
    ~Lock() {
      if (m_) m_->unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    std::recursive_mutex* m_;
  };

  // Holds DelayDownSize on for the scope; puts the remembered value back by
  // plain assignment, unless RestoreAndConfirm already did it the checked way.
  class DelayRestorer {
   public:
    explicit DelayRestorer(HashTableCore& t) : t_(t), saved_(t.fDelayDownSize) {
      t.fDelayDownSize = true;
    }
    ~DelayRestorer() {
      if (!done_) t_.fDelayDownSize = saved_;
    }
    void RestoreAndConfirm() {
      done_ = true;
      t_.SetDelayDownSize(saved_);
    }
    DelayRestorer(const DelayRestorer&) = delete;
    DelayRestorer& operator=(const DelayRestorer&) = delete;

   private:
    HashTableCore& t_;
    bool saved_;
    bool done_ = false;
  };

  // Releases a record already taken out of the table when the scope ends,
  // also when a callback run on its element raises.
  class RecordReleaser {
   public:
    RecordReleaser(HashTableCore& t, Record* r) : t_(t), r_(r) {}
    ~RecordReleaser() { t_.DisposeRecord(r_); }
    RecordReleaser(const RecordReleaser&) = delete;
    RecordReleaser& operator=(const RecordReleaser&) = delete;

   private:
    HashTableCore& t_;
    Record* r_;
  };

  Record* InsertRecord(const K& Key, const E& Element, bool AddAsLeastRecentlyUsed,
                       bool WantPosition) {
    DelayRestorer delay(*this);
    if (fNumElements >= fMaxElements && fUseLastAccessed && fAutoRemove)
      RemoveLeastRecentlyUsedElements(1, fAutoRemoveHandleElementKeyFn);
    if (fNumElements >= fMaxElements) throw Exception(kHashMsgMaxReached);
    if (WantPosition) ReserveSlot();  // so that naming the new record cannot fail
    Record* r = NewRecord(Key, Element, H::HashValue(Key));
    if (fUseLastAccessed) {
      if (AddAsLeastRecentlyUsed) {
        PrependLeastRecent(r);
      } else {
        AppendMostRecent(r);
      }
    }
    InternalAdd(r);
    ++fNumElements;
    ConfirmSizings();
    return r;
  }

  struct SlotEntry {
    Record* Rec = nullptr;
    uint32_t Generation = 0;
    uint32_t NextFree = kNoSlot;
  };
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

  // Bucket of a key: |HashValue mod size|, the remainder taking the sign of
  // the hash.
  int32_t GetHashValue(const K& Key) const { return BucketOf(H::HashValue(Key)); }
  int32_t BucketOf(int32_t hash) const {
    const int32_t rem = hash % fHashArraySize;
    return rem < 0 ? -rem : rem;
  }

  void InternalAdd(Record* r) {
    Record*& head = fHashArray[BucketOf(r->Hash)];
    r->NextInBucket = head;
    head = r;
  }

  // Takes r off its bucket chain; false when it is not there.
  bool UnlinkFromChain(Record* r) {
    for (Record** link = &fHashArray[BucketOf(r->Hash)]; *link; link = &(*link)->NextInBucket) {
      if (*link == r) {
        *link = r->NextInBucket;
        return true;
      }
    }
    return false;
  }

  void RemovePRecordFromAccessedList(Record* r) {
    if (r->RecordAccessedBefore) {
      r->RecordAccessedBefore->RecordAccessedAfter = r->RecordAccessedAfter;
    } else {
      fFirstAccessedPRecord = r->RecordAccessedAfter;
    }
    if (r->RecordAccessedAfter) {
      r->RecordAccessedAfter->RecordAccessedBefore = r->RecordAccessedBefore;
    } else {
      fLastAccessedPRecord = r->RecordAccessedBefore;
    }
    r->RecordAccessedBefore = r->RecordAccessedAfter = nullptr;
  }

  void AppendMostRecent(Record* r) {
    r->RecordAccessedBefore = fLastAccessedPRecord;
    r->RecordAccessedAfter = nullptr;
    if (fLastAccessedPRecord) {
      fLastAccessedPRecord->RecordAccessedAfter = r;
    } else {
      fFirstAccessedPRecord = r;
    }
    fLastAccessedPRecord = r;
  }

  void PrependLeastRecent(Record* r) {
    r->RecordAccessedAfter = fFirstAccessedPRecord;
    r->RecordAccessedBefore = nullptr;
    if (fFirstAccessedPRecord) {
      fFirstAccessedPRecord->RecordAccessedBefore = r;
    } else {
      fLastAccessedPRecord = r;
    }
    fFirstAccessedPRecord = r;
  }

  // Grow when the load exceeds one half; shrink (at most one halving, never
  // below the minimum, never while delayed) when it falls below one sixth.
  void ConfirmSizings() {
    const int64_t size = fHashArraySize;
    if (size < 2 * int64_t{fNumElements}) {
      SetArraySize(static_cast<int32_t>(std::min<int64_t>(2 * size, kHashUnlimitedElements)));
    } else if (!fDelayDownSize && fHashArraySize > fMinimumSize &&
               6 * int64_t{fNumElements} < size) {
      const int32_t candidate = fHashArraySize / 2;
      SetArraySize(candidate > fMinimumSize ? candidate : fMinimumSize);
    }
  }

  // An empty table takes exactly Size buckets; otherwise the count is rounded
  // to a prime and every record is re-chained, walking the old buckets in
  // order, so records sharing a bucket come out in reverse order.
  void SetArraySize(int32_t Size) {
    if (fNumElements <= 0) {
      BucketArray<Record>(Size).swap(fHashArray);
      fHashArraySize = Size;
      return;
    }
    const int32_t newSize = GetClosestPrime(Size);
    BucketArray<Record> old(newSize);
    old.swap(fHashArray);
    fHashArraySize = newSize;
    for (Record* r : old) {
      while (r) {
        Record* next = r->NextInBucket;
        InternalAdd(r);
        r = next;
      }
    }
  }

  Record* NewRecord(const K& Key, const E& Element, int32_t hash) {
    void* block = fAllocator->Alloc();
    try {
      Record* r = ::new (block) Record{Key, Element};
      r->Hash = hash;
      return r;
    } catch (...) {
      fAllocator->Release(block);
      throw;
    }
  }

  void DisposeRecord(Record* r) {
    if (r->Slot != kNoSlot) FreeSlot(r->Slot);
    r->~Record();
    fAllocator->Release(r);
  }

  // Slots are handed out only to records that a position names, so plain
  // inserts and look-ups never touch the designation table.
  void ReserveSlot() const {
    if (fFreeSlot != kNoSlot) return;
    fSlots.emplace_back();
    fFreeSlot = static_cast<uint32_t>(fSlots.size() - 1);
  }

  uint32_t TakeSlot() const {
    ReserveSlot();
    const uint32_t slot = fFreeSlot;
    fFreeSlot = fSlots[slot].NextFree;
    return slot;
  }

  // A new generation makes every position of the old record stale; the
  // generation never takes the value the sentinels use.
  void FreeSlot(uint32_t slot) const {
    SlotEntry& e = fSlots[slot];
    e.Rec = nullptr;
    e.Generation = e.Generation + 1 == 0xFFFFFFFFu ? 0 : e.Generation + 1;
    e.NextFree = fFreeSlot;
    fFreeSlot = slot;
  }

  IteratorPosition PositionOf(const Record* r) const {
    if (r->Slot == kNoSlot) {
      const uint32_t slot = TakeSlot();
      fSlots[slot].Rec = const_cast<Record*>(r);
      r->Slot = slot;
    }
    return IteratorPosition{r->Slot, fSlots[r->Slot].Generation};
  }

  Record* Designated(const IteratorPosition& p) const {
    if (p.HighDW < fSlots.size()) {
      const SlotEntry& e = fSlots[p.HighDW];
      if (e.Rec && e.Generation == p.LowDW) return e.Rec;
    }
    if (IsStartPos(p) || IsEndPos(p)) throw Exception(kHashMsgNoRecord);
    throw Exception(kHashMsgStalePosition);
  }

  bool fUseLastAccessed;
  BucketArray<Record> fHashArray;
  int32_t fHashArraySize = 0;
  int32_t fMinimumSize = kHashInitialSize;
  int32_t fMaxElements = kHashUnlimitedElements;
  int32_t fNumElements = 0;
  bool fDelayDownSize = false;
  bool fThreadSafe;
  std::unique_ptr<TBaseFixSizeAllocator> fAllocator;
  Record* fFirstAccessedPRecord = nullptr;
  Record* fLastAccessedPRecord = nullptr;
  bool fAutoRemove = false;
  HandleFn fAutoRemoveHandleElementKeyFn;
  mutable std::recursive_mutex fCS;
  // Mutable: naming a record from a read-only walk takes a slot.
  mutable std::vector<SlotEntry> fSlots;
  mutable uint32_t fFreeSlot = kNoSlot;
};

}  // namespace detail
}  // namespace kov::containers
