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
// Thread safety: a filler belongs to one thread; its rows may be given back
// on any thread (the live count is atomic).

#include <cstddef>

namespace kov::schema {

class TRowSlab;

class TRowSlabFiller {
 public:
  TRowSlabFiller() = default;
  ~TRowSlabFiller();
  TRowSlabFiller(const TRowSlabFiller&) = delete;
  TRowSlabFiller& operator=(const TRowSlabFiller&) = delete;

  // Room for one row of bytes, kAlign-aligned; null for a row too large
  // for a slab (it goes to the heap as usual).
  void* Take(size_t bytes);

  // The largest row a slab holds.
  static constexpr size_t kMostRowBytes = 512;
  static constexpr size_t kAlign = 8;

 private:
  TRowSlab* slab_ = nullptr;
};

// Gives back the room of a row made in a slab, its object of bytes
// destroyed.
void GiveRowSlot(void* slot, size_t bytes) noexcept;

}  // namespace kov::schema
