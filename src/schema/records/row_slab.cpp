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

class TRowSlab {
 public:
  static TRowSlab* Make() { return ::new (::operator new(kSlabBytes, kSlabAlign)) TRowSlab(); }

  // Room for bytes (a multiple of kAlign) after the rows made so far, or
  // null when the slab has no more; counted live.
  void* Take(size_t bytes) {
    if (used_ + bytes > kSlabBytes) return nullptr;
    void* at = reinterpret_cast<uint8_t*>(this) + used_;
    used_ += bytes;
    live_.fetch_add(1, std::memory_order_relaxed);
    return at;
  }

  // One live row (or the filler's hold) less; the last frees the slab.
  void Release() noexcept {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~TRowSlab();
      ::operator delete(this, kSlabAlign);
    }
  }

  static TRowSlab* Of(void* slot) {
    return reinterpret_cast<TRowSlab*>(reinterpret_cast<uintptr_t>(slot) & ~(kSlabBytes - 1));
  }

 private:
  TRowSlab() = default;

  // The filler's hold counts as one.
  std::atomic<uint32_t> live_{1};
  uint32_t used_ = kHeaderBytes;

 public:
  static constexpr size_t kHeaderBytes = 16;
};

static_assert(sizeof(TRowSlab) <= TRowSlab::kHeaderBytes);

TRowSlabFiller::~TRowSlabFiller() {
  if (slab_) slab_->Release();
}

void* TRowSlabFiller::Take(size_t bytes) {
  if (bytes == 0 || bytes > kMostRowBytes) return nullptr;
  bytes = (bytes + kAlign - 1) / kAlign * kAlign;
  if (slab_) {
    if (void* at = slab_->Take(bytes)) return at;
    slab_->Release();
    slab_ = nullptr;
  }
  slab_ = TRowSlab::Make();
  return slab_->Take(bytes);
}

void GiveRowSlot(void* slot, size_t bytes) noexcept {
  if (slot == nullptr) return;
  // Under AddressSanitizer the row stays unreadable until its slab goes, so
  // a use of a row given back is still reported.
  KOV_POISON_ROW(slot, bytes);
  TRowSlab::Of(slot)->Release();
}

}  // namespace kov::schema
