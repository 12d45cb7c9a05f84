#pragma once

// Fixed-size block allocators. Every container owns one allocator that hands
// out blocks of its node or record size; the allocator kind is chosen at run
// time through a class reference (a factory), so a pooling allocator can be
// given to a container without changing its code.

#include <cstdint>
#include <memory>

namespace kov::containers {

// Not thread-safe: one thread at a time. Each container owns its own.
class TBaseFixSizeAllocator {
 public:
  virtual ~TBaseFixSizeAllocator() = default;
  virtual void* Alloc() = 0;
  virtual void Release(void* APtr) = 0;
  virtual int32_t AllocSize() const = 0;
};

// Class reference: makes an allocator for blocks of AllocSize bytes.
using CAllocClass = std::unique_ptr<TBaseFixSizeAllocator> (*)(int32_t AllocSize);

// Passes every request to the general heap. Keeps no list of its blocks, so
// blocks may outlive it.
class TPassThroughMemMangerAllocator : public TBaseFixSizeAllocator {
 public:
  explicit TPassThroughMemMangerAllocator(int32_t AllocSize) : fAllocSize(AllocSize) {}
  static std::unique_ptr<TBaseFixSizeAllocator> Create(int32_t AllocSize);

  void* Alloc() override;
  void Release(void* APtr) override;
  int32_t AllocSize() const override { return fAllocSize; }

 private:
  int32_t fAllocSize;
};

// The class a container uses when it is given none; set once at start-up.
extern CAllocClass DefaultAllocClass;

// Makes an allocator of the given class, or of DefaultAllocClass for null.
std::unique_ptr<TBaseFixSizeAllocator> MakeAllocator(CAllocClass cls, int32_t AllocSize);

}  // namespace kov::containers
