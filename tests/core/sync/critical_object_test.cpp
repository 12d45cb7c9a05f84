#include "core/sync/critical_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kov::core {
namespace {

TEST(CriticalObject, IsReentrantAndExcludesOtherThreads) {
  TCriticalObject obj;
  obj.Lock();
  obj.Lock();  // re-entry by the owning thread
  obj.UnLock();
  obj.UnLock();

  // Threads racing for the first Lock all end up on one lock: the counter
  // is only ever touched under it.
  TCriticalObject shared;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        shared.Lock();
        ++counter;
        shared.UnLock();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 16000);
}

}  // namespace
}  // namespace kov::core
