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
constexpr size_t kSlabBytes = 16 * 1024;
constexpr size_t kAlign = TRowSlabFiller::kAlign;
constexpr std::align_val_t kSlabAlign{kSlabBytes};

void* NewSlabMemory() { return ::operator new(kSlabBytes, kSlabAlign); }
void FreeSlabMemory(void* slab) noexcept { ::operator delete(slab, kSlabAlign); }
}  // namespace

// A pool's idle slabs, and a reference for the pool and for each slab taken
// from it that is not back yet: the last of them frees the store.
class TRowSlabStore {
 public:
  explicit TRowSlabStore(size_t keep) : keep_(keep) {}
  TRowSlabStore(const TRowSlabStore&) = delete;
  TRowSlabStore& operator=(const TRowSlabStore&) = delete;

  // An idle slab's memory, else a new one; the caller's reference.
  void* Take() {
    refs_.fetch_add(1, std::memory_order_relaxed);
    Idle* slab = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if ((slab = idle_) != nullptr) {
        idle_ = slab->next;
        --count_;
      }
    }
    if (slab == nullptr) return NewSlabMemory();
    KOV_UNPOISON_ROW(slab, kSlabBytes);
    return slab;
  }

  // A slab whose rows are all gone: kept while the pool is open and has
  // room, freed otherwise; its reference goes with it.
  void GiveBack(void* memory) noexcept {
    bool kept = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!closed_ && count_ < keep_) {
        idle_ = ::new (memory) Idle{idle_};
        ++count_;
        kept = true;
      }
    }
    if (kept) {
      // Under AddressSanitizer an idle slab stays unreadable past its link.
      KOV_POISON_ROW(static_cast<uint8_t*>(memory) + sizeof(Idle), kSlabBytes - sizeof(Idle));
    } else {
      FreeSlabMemory(memory);
    }
    Drop();
  }

  // The pool's end: its idle slabs are freed and its reference dropped.
  void Close() noexcept {
    Idle* slab = nullptr;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      slab = idle_;
      idle_ = nullptr;
      count_ = 0;
    }
    while (slab != nullptr) {
      Idle* next = slab->next;
      FreeSlabMemory(slab);
      slab = next;
    }
    Drop();
  }

  size_t IdleCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  struct Idle {
    Idle* next;
  };
  ~TRowSlabStore() = default;
  void Drop() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  const size_t keep_;
  mutable std::mutex mutex_;
  Idle* idle_ = nullptr;
  size_t count_ = 0;
  bool closed_ = false;
  std::atomic<uint32_t> refs_{1};
};

// A slab's header, at its start.
class TRowSlab {
 public:
  // A new slab (from Store when given), its count holding kFillerHold for
  // the filler.
  static TRowSlab* Make(TRowSlabStore* store) {
    return ::new (store ? store->Take() : NewSlabMemory()) TRowSlab(store);
  }

  // Count rows less; the last frees the slab, or gives it back to its pool.
  void Release(uint32_t count) noexcept {
    if (live_.fetch_sub(count, std::memory_order_acq_rel) == count) {
      TRowSlabStore* store = store_;
      this->~TRowSlab();
      if (store)
        store->GiveBack(this);
      else
        FreeSlabMemory(this);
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
  explicit TRowSlab(TRowSlabStore* store) : store_(store) {}

  std::atomic<uint32_t> live_{kFillerHold};
  TRowSlabStore* const store_;
};

static_assert(sizeof(TRowSlab) <= TRowSlab::kHeaderBytes);

TRowSlabPool::TRowSlabPool(size_t KeepSlabs) : keep_(KeepSlabs) {}

TRowSlabPool::~TRowSlabPool() {
  if (TRowSlabStore* store = store_.load(std::memory_order_acquire)) store->Close();
}

size_t TRowSlabPool::IdleSlabs() const {
  const TRowSlabStore* store = store_.load(std::memory_order_acquire);
  return store ? store->IdleCount() : 0;
}

TRowSlabStore* TRowSlabPool::Store() {
  TRowSlabStore* store = store_.load(std::memory_order_acquire);
  if (store != nullptr) return store;
  auto* made = new TRowSlabStore(keep_);
  if (store_.compare_exchange_strong(store, made, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
    return made;
  // Another thread's fetch made it first.
  made->Close();
  return store;
}

TRowSlabFiller::TRowSlabFiller(TRowSlabPool* Pool) : pool_(Pool) {}

void TRowSlabFiller::LetGo() noexcept {
  if (end_ == nullptr) return;
  TRowSlab::Of(end_ - 1)->Release(TRowSlab::kFillerHold - taken_);
  next_ = end_ = nullptr;
  taken_ = 0;
}

void* TRowSlabFiller::TakeInNewSlab(size_t bytes) {
  LetGo();
  auto* slab = reinterpret_cast<uint8_t*>(TRowSlab::Make(pool_ ? pool_->Store() : nullptr));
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
