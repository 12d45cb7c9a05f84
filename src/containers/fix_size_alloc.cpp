/*
 * Serves fixed-size blocks straight from global operator new and delete, through allocators built
 * by a factory pointer.
 */
#include "containers/fix_size_alloc.h"

#include <new>

namespace kov::containers {

std::unique_ptr<TBaseFixSizeAllocator> TPassThroughMemMangerAllocator::Create(int32_t AllocSize) {
  return std::make_unique<TPassThroughMemMangerAllocator>(AllocSize);
}

void* TPassThroughMemMangerAllocator::Alloc() {
  // A size of 0 or below, such as -4, becomes a one-byte request.
  return ::operator new(static_cast<size_t>(fAllocSize > 0 ? fAllocSize : 1));
}

void TPassThroughMemMangerAllocator::Release(void* APtr) { ::operator delete(APtr); }

CAllocClass DefaultAllocClass = &TPassThroughMemMangerAllocator::Create;

std::unique_ptr<TBaseFixSizeAllocator> MakeAllocator(CAllocClass cls, int32_t AllocSize) {
  // The default is read at each call, so replacing it affects only allocators made later.
  return (cls ? cls : DefaultAllocClass)(AllocSize);
}

}  // namespace kov::containers
