#pragma once

// Room for the table rows a fetch makes but does not cache: a read of more
// rows than a bounded cache holds makes and drops most of its rows each
// time, and the general heap made every one of them pay for an allocation
// and a free. Such rows are made one after another in a slab of 16 KiB; a
// row given back only counts down its slab's live rows, and the slab goes
// back with its last row (to its pool, below). The fetch holds the slab it
// fills (TRowSlabFiller) until it is spent or the fetch ends, so a slab
// keeps no room once its rows are gone.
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
// Slabs whose rows are all gone wait in a pool (TRowSlabPool) for the next
// filler, up to the pool's bound; past it they go back to the heap. The
// process keeps one pool, shared by every table, session and thread, bound
// at 16 MiB in all: a read of many rows past a cache's bound, made again
// and again, then fills the memory the read before left rather than taking
// fresh aligned blocks from the heap, which would have given the last
// read's back to the system and fault them in again.
//
// Thread safety: a filler belongs to one thread; its rows may be given back
// on any thread (the live count is atomic, a pool's idle list is locked).

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kov::schema {

// Idle row slabs, at most KeepSlabs of them. Each slab goes back to the
// pool it came from, so a pool lives until every slab taken from it is
// back: the process's own pool is never destroyed (rows given back while
// the process ends are safe), and any other (a test's) must outlive its
// rows.
class TRowSlabPool {
 public:
  explicit TRowSlabPool(size_t KeepSlabs);
  // Frees the idle slabs.
  ~TRowSlabPool();
  TRowSlabPool(const TRowSlabPool&) = delete;
  TRowSlabPool& operator=(const TRowSlabPool&) = delete;

  // The process's pool, bound at kKeepSlabs.
  static TRowSlabPool& Process();

  // The slabs idle in the pool now.
  size_t IdleSlabs() const;

  static constexpr size_t kSlabBytes = 16 * 1024;
  // The most idle slabs the process keeps: 16 MiB, the query rows and the
  // uncached table rows of a read of 100,000 rows (about 14 MiB). Keeping
  // only part of a read's slabs saves little: the heap gives the rest back
  // to the system and faults it in again at the next read.
  static constexpr size_t kKeepSlabs = 1024;

 private:
  friend class TRowSlab;
  struct Idle;

  // An idle slab's memory, else new memory from the heap.
  void* Take();
  // A slab whose rows are all gone: kept while the pool has room, freed
  // otherwise.
  void GiveBack(void* memory) noexcept;

  const size_t keep_;
  mutable std::mutex mutex_;
  Idle* idle_ = nullptr;
  size_t count_ = 0;
};

class TRowSlabFiller {
 public:
  // Slabs from Pool (the process's by default).
  explicit TRowSlabFiller(TRowSlabPool& Pool = TRowSlabPool::Process()) : pool_(&Pool) {}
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
  TRowSlabPool* const pool_;
};

// Gives back the room of a row made in a slab, its object of bytes
// destroyed.
void GiveRowSlot(void* slot, size_t bytes) noexcept;

}  // namespace kov::schema
