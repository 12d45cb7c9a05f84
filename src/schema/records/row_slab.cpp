#include "schema/records/row_slab.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KOV_POISON_ROW(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define KOV_UNPOISON_ROW(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define KOV_POISON_ROW(at, bytes) ((void)(at), (void)(bytes))
#define KOV_UNPOISON_ROW(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace kov::schema {

namespace {
constexpr size_t kSlabBytes = TRowSlabPool::kSlabBytes;
constexpr size_t kAlign = TRowSlabFiller::kAlign;
constexpr std::align_val_t kSlabAlign{kSlabBytes};
}  // namespace

// An idle slab: its first bytes link it to the next.
struct TRowSlabPool::Idle {
  Idle* next;
};

TRowSlabPool::TRowSlabPool(size_t KeepSlabs) : keep_(KeepSlabs) {}

TRowSlabPool::~TRowSlabPool() {
  while (idle_ != nullptr) {
    Idle* next = idle_->next;
    ::operator delete(idle_, kSlabAlign);
    idle_ = next;
  }
}

TRowSlabPool& TRowSlabPool::Process() {
  // Never destroyed: a row may be given back while the process ends, after
  // any static of this file would have gone.
  static TRowSlabPool* const pool = new TRowSlabPool(kKeepSlabs);
  return *pool;
}

size_t TRowSlabPool::IdleSlabs() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void* TRowSlabPool::Take() {
  Idle* slab = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if ((slab = idle_) != nullptr) {
      idle_ = slab->next;
      --count_;
    }
  }
  if (slab == nullptr) return ::operator new(kSlabBytes, kSlabAlign);
  KOV_UNPOISON_ROW(slab, kSlabBytes);
  return slab;
}

void TRowSlabPool::GiveBack(void* memory) noexcept {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (count_ < keep_) {
      idle_ = ::new (memory) Idle{idle_};
      ++count_;
      // Under AddressSanitizer an idle slab stays unreadable past its
      // link, which the lock guards (a taker unpoisons the whole slab).
      KOV_POISON_ROW(static_cast<uint8_t*>(memory) + sizeof(Idle), kSlabBytes - sizeof(Idle));
      return;
    }
  }
  ::operator delete(memory, kSlabAlign);
}

// A slab's header, at its start.
class TRowSlab {
 public:
  // A slab from Pool, its count holding kFillerHold for the filler.
  static TRowSlab* Make(TRowSlabPool& pool) { return ::new (pool.Take()) TRowSlab(pool); }

  // Count rows less; the last gives the slab back to its pool.
  void Release(uint32_t count) noexcept {
    if (live_.fetch_sub(count, std::memory_order_acq_rel) == count) {
      TRowSlabPool& pool = pool_;
      this->~TRowSlab();
      pool.GiveBack(this);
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
  explicit TRowSlab(TRowSlabPool& pool) : pool_(pool) {}

  std::atomic<uint32_t> live_{kFillerHold};
  TRowSlabPool& pool_;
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
  auto* slab = reinterpret_cast<uint8_t*>(TRowSlab::Make(*pool_));
  next_ = slab + TRowSlab::kHeaderBytes;
  end_ = slab + kSlabBytes;
  return Take(bytes);
}

void GiveRowSlot(void* slot, size_t bytes) noexcept {
  if (slot == nullptr) return;
  // Under AddressSanitizer the row stays unreadable until its slab is taken
  // again, so a use of a row given back is still reported.
  KOV_POISON_ROW(slot, bytes);
  TRowSlab::Of(slot)->Release(1);
}

}  // namespace kov::schema
