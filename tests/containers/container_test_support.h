#pragma once

// Helpers that several container tests share: a key handler that places keys
// in chosen buckets and an allocator that counts its blocks.

#include <cstdint>
#include <memory>
#include <new>

#include "containers/fix_size_alloc.h"
#include "containers/handlers.h"

namespace kov::containers::testing {

// Puts key k in bucket |k mod size|, so tests can place records in chosen buckets.
struct IdentityIntHandler : GHandler<int32_t> {
  static bool Equal(int32_t a, int32_t b) { return a == b; }
  static int32_t HashValue(int32_t k) { return k; }
};

// Counts the blocks of every allocator it makes.
struct CountingAllocator : TBaseFixSizeAllocator {
  static inline int32_t live = 0;
  static inline int32_t lastSize = 0;
  explicit CountingAllocator(int32_t size) : size_(size) { lastSize = size; }
  static std::unique_ptr<TBaseFixSizeAllocator> Create(int32_t size) {
    return std::make_unique<CountingAllocator>(size);
  }
  void* Alloc() override {
    ++live;
    return ::operator new(static_cast<size_t>(size_));
  }
  void Release(void* p) override {
    --live;
    ::operator delete(p);
  }
  int32_t AllocSize() const override { return size_; }
  int32_t size_;
};

}  // namespace kov::containers::testing
