#include "platform/stack_headroom.h"

#include <pthread.h>

#include <cstdint>

namespace kov::platform {

namespace {

// The low end of this thread's usable stack (above its guard page), found
// once per thread; 0 when unknown.
uintptr_t FindStackLow() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  return rc == 0 ? reinterpret_cast<uintptr_t>(addr) : 0;
}

}  // namespace

size_t StackHeadroom() {
  thread_local const uintptr_t low = FindStackLow();
  // The frame address is the real stack even where a sanitizer keeps
  // locals elsewhere.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (low == 0 || here < low) return SIZE_MAX;
  return here - low;
}

}  // namespace kov::platform
