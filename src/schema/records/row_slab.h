#pragma once

// Room for the table rows a fetch makes but does not cache: a read of more
// rows than a bounded cache holds makes and drops most of its rows each
// time, and the general heap made every one of them pay for an allocation
// and a free. Such rows are made one after another in a slab of 16 KiB; a
// row given back only counts down its slab's live rows, and the slab goes
// back to the heap with its last row. The fetch holds the slab it fills
// (TRowSlabFiller) until it is spent or the fetch ends, so a slab keeps no
// room once its rows are gone.
//
// Slabs are aligned to their size, so a row finds its slab from its own
// address and carries nothing for it. Rows lie 8 bytes apart at most (what
// their members need; the heap would round each to 16 with its header):
// no slab row is ever cached, whose slot wants a 16-byte aligned address.
//
// A slab's live count starts at more than it could ever hold rows, so the
// filler takes room with plain writes: when it lets the slab go it gives
// back the part of that count its rows did not take, and each row given
// back gives back its own.
//
// A filler given a pool (TRowSlabPool, one per table) takes its slabs from
// the pool's idle ones, and a slab of the pool whose last row goes returns
// there instead of to the heap, up to the pool's bound: a read of many rows
// past a cache's bound, made again and again, then fills the same memory
// each time rather than taking fresh aligned blocks from the heap, whose
// free and re-take of a large result's slabs cost page faults and a search
// through fragments at every read.
//
// Thread safety: a filler belongs to one thread; its rows may be given back
// on any thread (the live count is atomic, a pool's idle list is locked).

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kov::schema {

class TRowSlabStore;

// The idle slabs of one owner (a table), at most KeepSlabs of them. The
// pool goes with its owner: its idle slabs are freed then, and a slab still
// holding rows goes to the heap with its last row.
class TRowSlabPool {
 public:
  explicit TRowSlabPool(size_t KeepSlabs = kKeepSlabs);
  ~TRowSlabPool();
  TRowSlabPool(const TRowSlabPool&) = delete;
  TRowSlabPool& operator=(const TRowSlabPool&) = delete;

  // The slabs idle in the pool now.
  size_t IdleSlabs() const;

  // The most idle slabs a table keeps by default: 16 MiB, the query rows
  // and the uncached table rows of a read of 100,000 rows (about 14 MiB).
  // Keeping only part of a read's slabs saves little: the heap gives the
  // rest back to the system and faults it in again at the next read.
  static constexpr size_t kKeepSlabs = 1024;

 private:
  friend class TRowSlabFiller;
  // The store, made by the first slab taken (most tables never read rows
  // into slabs).
  TRowSlabStore* Store();

  const size_t keep_;
  // Shared with the slabs taken from it, which outlive the pool.
  std::atomic<TRowSlabStore*> store_{nullptr};
};

class TRowSlabFiller {
 public:
  // Slabs from Pool's idle ones when given, else from the heap; the pool
  // must outlive the filler (not the rows).
  explicit TRowSlabFiller(TRowSlabPool* Pool = nullptr);
  ~TRowSlabFiller() { LetGo(); }
  TRowSlabFiller(const TRowSlabFiller&) = delete;
  TRowSlabFiller& operator=(const TRowSlabFiller&) = delete;

  // Room for one row of bytes, kAlign-aligned; null for a row too large
  // for a slab (it goes to the heap as usual). Inline: a fetch takes room
  // for every row it does not cache.
  void* Take(size_t bytes) {
    if (bytes == 0 || bytes > kMostRowBytes) return nullptr;
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<size_t>(end_ - next_) < bytes) return TakeInNewSlab(bytes);
    void* at = next_;
    next_ += bytes;
    ++taken_;
    return at;
  }

  // The largest row a slab holds.
  static constexpr size_t kMostRowBytes = 512;
  static constexpr size_t kAlign = 8;

 private:
  // Lets the slab being filled go and takes the room from a new one.
  void* TakeInNewSlab(size_t bytes);
  // Gives back the count the slab's rows did not take.
  void LetGo() noexcept;

  // The free room of the slab being filled (none: both null); the slab
  // ends at end_.
  uint8_t* next_ = nullptr;
  uint8_t* end_ = nullptr;
  // The rows made in it so far.
  uint32_t taken_ = 0;
  TRowSlabPool* pool_;
};

// Gives back the room of a row made in a slab, its object of bytes
// destroyed.
void GiveRowSlot(void* slot, size_t bytes) noexcept;

}  // namespace kov::schema
