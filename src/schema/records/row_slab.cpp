#include "schema/records/row_slab.h"

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KOV_POISON_ROW(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#else
#define KOV_POISON_ROW(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace kov::schema {

namespace {
constexpr size_t kSlabBytes = 16 * 1024;
constexpr size_t kAlign = TRowSlabFiller::kAlign;
constexpr std::align_val_t kSlabAlign{kSlabBytes};
}  // namespace

// A slab's header, at its start.
class TRowSlab {
 public:
  // A new slab, its count holding kFillerHold for the filler.
  static TRowSlab* Make() { return ::new (::operator new(kSlabBytes, kSlabAlign)) TRowSlab(); }

  // Count rows less; the last frees the slab.
  void Release(uint32_t count) noexcept {
    if (live_.fetch_sub(count, std::memory_order_acq_rel) == count) {
      this->~TRowSlab();
      ::operator delete(this, kSlabAlign);
    }
  }

  static TRowSlab* Of(const void* slot) {
    return reinterpret_cast<TRowSlab*>(reinterpret_cast<uintptr_t>(slot) & ~(kSlabBytes - 1));
  }

  static constexpr size_t kHeaderBytes = 16;
  // More than a slab holds rows: the filler's hold, of which it gives back
  // all but one per row made when it lets the slab go.
  static constexpr uint32_t kFillerHold = kSlabBytes / kAlign + 1;

 private:
  TRowSlab() = default;

  std::atomic<uint32_t> live_{kFillerHold};
};

static_assert(sizeof(TRowSlab) <= TRowSlab::kHeaderBytes);

void TRowSlabFiller::LetGo() noexcept {
  if (end_ == nullptr) return;
  TRowSlab::Of(end_ - 1)->Release(TRowSlab::kFillerHold - taken_);
  next_ = end_ = nullptr;
  taken_ = 0;
}

void* TRowSlabFiller::TakeInNewSlab(size_t bytes) {
  LetGo();
  auto* slab = reinterpret_cast<uint8_t*>(TRowSlab::Make());
  next_ = slab + TRowSlab::kHeaderBytes;
  end_ = slab + kSlabBytes;
  return Take(bytes);
}

void GiveRowSlot(void* slot, size_t bytes) noexcept {
  if (slot == nullptr) return;
  // Under AddressSanitizer the row stays unreadable until its slab goes, so
  // a use of a row given back is still reported.
  KOV_POISON_ROW(slot, bytes);
  TRowSlab::Of(slot)->Release(1);
}

}  // namespace kov::schema
