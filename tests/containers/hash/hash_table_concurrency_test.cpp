// The thread-safe hash table under concurrent inserts, look-ups, removals and
// evictions. Bounded in size and steps; meant to run under the sanitizers.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "containers/handlers.h"
#include "containers/hash/hash_table.h"

namespace kov::containers {
namespace {

constexpr int32_t kThreads = 4;
constexpr int32_t kKeysPerThread = 3000;

TEST(HashConcurrency, DisjointWritersSharedReaders) {
  GHashMap<int32_t, int32_t, TStandardIntegerHandler> map(true, nullptr, true);
  std::atomic<int32_t> failures{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes to its own block of 3000 keys, and the element is the negated key, so a
      // reader can check what it finds in another thread's block without knowing how far that
      // thread has got.
      const int32_t base = t * kKeysPerThread;
      int32_t e;
      for (int32_t i = 0; i < kKeysPerThread; ++i) {
        map.Add(base + i, -(base + i));
        if (!map.Get(base + i, e) || e != -(base + i)) ++failures;
        // Look at another thread's keys: present or not, never torn.
        const int32_t other = ((t + 1) % kThreads) * kKeysPerThread + i;
        if (map.Get(other, e) && e != -other) ++failures;
        // At odd i the key just before, an even one, is removed. Blocks start at even numbers, so
        // the odd keys remain: 1500 per thread, 6000 in total.
        if (i % 2 == 1) {  // remove every second own key again
          if (!map.Get(base + i - 1, e, true) || e != -(base + i - 1)) ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(map.GetNumberOfElements(), kThreads * kKeysPerThread / 2);
  for (int32_t k = 0; k < kThreads * kKeysPerThread; ++k) {
    int32_t e;
    EXPECT_EQ(map.Get(k, e), k % 2 == 1) << k;
  }
}

TEST(HashConcurrency, BoundedCacheEvictsUnderContention) {
  constexpr int32_t kMax = 500;
  GHashMap<std::string, int32_t, TStandardIntegerHandler> cache(true, nullptr, true);
  cache.SetMaxElements(kMax);
  cache.SetAutoRemove(true);
  std::atomic<int32_t> evicted{0};
  // An eviction can happen in whichever thread is adding, so the counter is atomic.
  cache.SetAutoRemoveHandleElementKeyFn([&](std::string&) { ++evicted; });
  std::atomic<int32_t> added{0}, removed{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string e;
      for (int32_t i = 0; i < kKeysPerThread; ++i) {
        const int32_t key = t * kKeysPerThread + i;
        cache.Add(key, std::to_string(key));
        ++added;
        // 31 shares no factor with 12000, so the probes are spread over the keys of all threads.
        const int32_t probe = (key * 31) % (kThreads * kKeysPerThread);
        if (cache.Get(probe, e) && e != std::to_string(probe)) ADD_FAILURE() << probe;
        // The previous key may already be evicted, and for the very first key it is -1, which was
        // never added; only successful removals count.
        if (i % 5 == 0 && cache.Get(key - 1, e, true)) ++removed;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_LE(cache.GetNumberOfElements(), kMax);
  // An added element is still held, was removed by Get or was evicted, so the three counters must
  // balance exactly.
  EXPECT_EQ(cache.GetNumberOfElements(), added - removed - evicted);
  auto view = cache.GetView();
  std::string e;
  int32_t walked = 0;
  while (view->Next(e)) ++walked;
  EXPECT_EQ(walked, cache.GetNumberOfElements());
  cache.Clear();
  EXPECT_EQ(cache.GetNumberOfElements(), 0);
}

}  // namespace
}  // namespace kov::containers
