#include "thread_heap_count.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace kov::bench_datapath {
namespace {

// Constant-initialised, so the hooks may run before any static constructor.
thread_local bool tCounting = false;
thread_local int64_t tNet = 0;
thread_local int64_t tPeak = 0;

void Took(void* p) {
  if (!tCounting || !p) return;
  tNet += static_cast<int64_t>(malloc_usable_size(p));
  if (tNet > tPeak) tPeak = tNet;
}

void Gave(void* p) {
  if (tCounting && p) tNet -= static_cast<int64_t>(malloc_usable_size(p));
}

void* Allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  Took(p);
  return p;
}

void* AllocateNoThrow(std::size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  Took(p);
  return p;
}

void Free(void* p) noexcept {
  Gave(p);
  std::free(p);
}

}  // namespace

void StartThreadHeapCount() {
  tNet = 0;
  tPeak = 0;
  tCounting = true;
}

ThreadHeapCount StopThreadHeapCount() {
  tCounting = false;
  return {tNet, tPeak};
}

}  // namespace kov::bench_datapath

// The replaced operators (the aligned forms keep the library's own, which
// pair among themselves and are not counted).
void* operator new(std::size_t size) { return kov::bench_datapath::Allocate(size); }
void* operator new[](std::size_t size) { return kov::bench_datapath::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return kov::bench_datapath::AllocateNoThrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return kov::bench_datapath::AllocateNoThrow(size);
}
void operator delete(void* p) noexcept { kov::bench_datapath::Free(p); }
void operator delete[](void* p) noexcept { kov::bench_datapath::Free(p); }
void operator delete(void* p, std::size_t) noexcept { kov::bench_datapath::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { kov::bench_datapath::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kov::bench_datapath::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kov::bench_datapath::Free(p); }
