#pragma once

// The memory of a node tree's lists. A reply of many rows makes a list for
// every row and frees them all together; taking each from the heap and
// giving it back one by one was a large part of such a reply's cost. The
// arena hands out room from blocks and frees the blocks at once when the
// last list that uses it goes, so a list moved out of its tree keeps its
// room alive however long it lives.
//
// The first block is part of the arena's own allocation, so a small tree
// (a few rows) costs one allocation for all its lists.
//
// Room of less than kOwnBlockBytes is not given back list by list: a list
// that grows leaves its earlier room unused until the arena goes. A larger
// list (the rows of a long read) has a block of its own, freed when the list
// grows out of it or goes, so no large room is held twice. The lists of one
// arena are grown by one thread at a time, as the tree they belong to is.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace kov::gateway {

class TNodeArena {
 public:
  // A new arena with one reference, which the caller gives back by Release.
  static TNodeArena* Make();
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  void AddReference() noexcept { references_.fetch_add(1, std::memory_order_relaxed); }
  // The arena and every block it gave out go with the last reference.
  void Release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy(this);
  }

  // A request of this size or more has a block of its own.
  static constexpr size_t kOwnBlockBytes = 64 * 1024;

  void* Allocate(size_t bytes, size_t alignment) {
    const uintptr_t at = (next_ + alignment - 1) & ~(uintptr_t{alignment} - 1);
    if (bytes < kOwnBlockBytes && at >= next_ && at <= end_ && end_ - at >= bytes) {
      next_ = at + bytes;
      return reinterpret_cast<void*>(at);
    }
    return AllocateInNewBlock(bytes, alignment);
  }
  // Room of kOwnBlockBytes or more goes back at once; smaller room stays
  // until the arena goes.
  void Deallocate(void* room, size_t bytes) noexcept {
    if (bytes >= kOwnBlockBytes) FreeOwnBlock(room);
  }

 private:
  struct Block;
  TNodeArena() = default;
  ~TNodeArena();
  static void Destroy(TNodeArena* arena) noexcept;
  [[gnu::noinline]] void* AllocateInNewBlock(size_t bytes, size_t alignment);
  void FreeOwnBlock(void* room) noexcept;

  uintptr_t next_ = 0;
  uintptr_t end_ = 0;
  Block* blocks_ = nullptr;     // the shared blocks, newest first
  Block* ownBlocks_ = nullptr;  // the blocks of one list each, in a chain both ways
  size_t nextBlockBytes_ = 0;
  std::atomic<int> references_{1};
};

// The allocator of a tree's lists: an arena's room, or the heap for a list
// made without one. A copied list takes its room from the heap (a copy is a
// tree of its own); a moved or swapped list takes its allocator along.
template <typename T>
class TNodeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  TNodeAllocator() noexcept = default;
  explicit TNodeAllocator(TNodeArena* arena) noexcept : arena_(arena) {
    if (arena_ != nullptr) arena_->AddReference();
  }
  template <typename U>
  TNodeAllocator(const TNodeAllocator<U>& other) noexcept : TNodeAllocator(other.Arena()) {}
  TNodeAllocator(const TNodeAllocator& other) noexcept : TNodeAllocator(other.arena_) {}
  TNodeAllocator(TNodeAllocator&& other) noexcept : arena_(other.arena_) { other.arena_ = nullptr; }
  TNodeAllocator& operator=(TNodeAllocator other) noexcept {
    std::swap(arena_, other.arena_);
    return *this;
  }
  ~TNodeAllocator() {
    if (arena_ != nullptr) arena_->Release();
  }

  T* allocate(size_t n) {
    if (arena_ == nullptr) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t n) noexcept {
    if (arena_ == nullptr) {
      // The sized form lets AddressSanitizer check the size against the
      // allocation's; clang 14 declares it only with -fsized-deallocation.
#if defined(__cpp_sized_deallocation)
      ::operator delete(p, n * sizeof(T));
#else
      ::operator delete(p);
#endif
    } else {
      arena_->Deallocate(p, n * sizeof(T));
    }
  }
  TNodeAllocator select_on_container_copy_construction() const noexcept { return {}; }

  TNodeArena* Arena() const noexcept { return arena_; }
  template <typename U>
  bool operator==(const TNodeAllocator<U>& other) const noexcept {
    return arena_ == other.Arena();
  }

 private:
  TNodeArena* arena_ = nullptr;
};

}  // namespace kov::gateway
