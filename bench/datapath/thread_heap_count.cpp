#include "thread_heap_count.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <unistd.h>

// glibc's own allocator under its exported internal names: the program
// defines malloc, calloc, realloc and free itself (glibc lets a program
// replace them) and hands each call on, so that every block is still
// glibc's and may be freed or measured by glibc's functions whoever made it.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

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

// The C allocator is replaced rather than operator new alone, so that blocks
// taken with malloc and grown with realloc (message buffers) are counted
// with those operator new takes (the library's operator new calls malloc).
// The aligned and page-sized forms hand on to glibc's memalign and are
// counted too.
extern "C" {

void* malloc(std::size_t size) noexcept {
  void* p = __libc_malloc(size);
  kov::bench_datapath::Took(p);
  return p;
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  void* p = __libc_calloc(count, size);
  kov::bench_datapath::Took(p);
  return p;
}

void* realloc(void* p, std::size_t size) noexcept {
  if (!p) return malloc(size);
  if (size == 0) {
    free(p);
    return nullptr;
  }
  const std::size_t before = malloc_usable_size(p);
  void* grown = __libc_realloc(p, size);
  if (grown && kov::bench_datapath::tCounting) {
    // A block made before counting began and given back during it counts
    // as given back, as free does.
    kov::bench_datapath::tNet += static_cast<int64_t>(malloc_usable_size(grown)) -
                                 static_cast<int64_t>(before);
    if (kov::bench_datapath::tNet > kov::bench_datapath::tPeak)
      kov::bench_datapath::tPeak = kov::bench_datapath::tNet;
  }
  return grown;
}

void free(void* p) noexcept {
  kov::bench_datapath::Gave(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  void* p = __libc_memalign(alignment, size);
  kov::bench_datapath::Took(p);
  return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

void* valloc(std::size_t size) noexcept {
  return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

// Rounds the size up to whole pages, as glibc's does.
void* pvalloc(std::size_t size) noexcept {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (size > SIZE_MAX - page) {
    errno = ENOMEM;
    return nullptr;
  }
  return memalign(page, size == 0 ? page : (size + page - 1) / page * page);
}

// glibc's own reallocarray grows through its internal realloc, which the
// replacement above would not see.
void* reallocarray(void* p, std::size_t count, std::size_t size) noexcept {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, count * size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"
