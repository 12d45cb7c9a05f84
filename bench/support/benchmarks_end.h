#pragma once

// What the benchmark programs do once every benchmark has run, before main
// returns. A benchmark may keep state past its own run (a fixture's open
// session, a static of the program's); letting it go here, rather than in
// the static's destructor, happens while the main thread's thread-local
// state still stands: at exit the thread-locals are destroyed first, and a
// session closed after them would reach a thread-local already gone.

#include <functional>
#include <utility>
#include <vector>

namespace kov::bench_support {

inline std::vector<std::function<void()>>& BenchmarksEndHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

// AHook runs once, after the benchmarks, the last registered first.
inline void AtBenchmarksEnd(std::function<void()> AHook) {
  BenchmarksEndHooks().push_back(std::move(AHook));
}

inline void RunBenchmarksEnd() {
  std::vector<std::function<void()>> hooks = std::move(BenchmarksEndHooks());
  BenchmarksEndHooks().clear();
  for (auto hook = hooks.rbegin(); hook != hooks.rend(); ++hook) (*hook)();
}

}  // namespace kov::bench_support
