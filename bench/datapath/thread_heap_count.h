#pragma once

// The heap one thread takes while a benchmark counts it: the benchmark
// program replaces the C allocator's malloc, calloc, realloc and free
// (thread_heap_count.cpp), which operator new and delete call, so that the
// bytes a thread allocates, less those it frees, are summed
// while counting is on for that thread. A client reading over TCP
// allocates on the benchmark's thread and the server on its own, so the
// count is the client's alone; in process the server runs on the caller's
// thread and is counted too. Bytes are the allocator's usable sizes, so
// rounding shows; its chunk headers do not.

#include <cstdint>

namespace kov::bench_datapath {

struct ThreadHeapCount {
  int64_t net = 0;   // allocated less freed since the count started
  int64_t peak = 0;  // the highest net while counting
};

// Starts counting this thread's heap from zero.
void StartThreadHeapCount();
// Stops counting and answers what was counted.
ThreadHeapCount StopThreadHeapCount();

}  // namespace kov::bench_datapath
