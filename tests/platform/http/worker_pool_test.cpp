// The HTTP server's worker threads: a task goes to the worker that went idle
// last, every task posted before or during Join runs, none after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "platform/http/worker_pool.h"

namespace kov::platform::worker_pool_test {

std::thread::id RunAndWait(WorkerPool& pool) {
  std::promise<std::thread::id> ran;
  std::future<std::thread::id> id = ran.get_future();
  pool.Post([&ran] { ran.set_value(std::this_thread::get_id()); });
  const std::thread::id result = id.get();
  // Time for the worker to go idle again after its task.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return result;
}

// Requests one after the other are served by one warm worker, not by each
// of the pool's threads in turn.
TEST(WorkerPool, TasksInTurnGoToTheWorkerIdleLast) {
  WorkerPool pool(8);
  // Time for every worker to start and go idle.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::set<std::thread::id> threads;
  for (int i = 0; i < 6; ++i) threads.insert(RunAndWait(pool));
  EXPECT_EQ(threads.size(), 1u);
}

// With every worker busy, tasks wait in the queue and all run; so do those
// a task posts while the pool joins.
TEST(WorkerPool, QueuedTasksAndTasksPostedWhileJoiningAllRun) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    for (int i = 0; i < 2; ++i) pool.Post([gate, &ran] { gate.wait(); ++ran; });
    for (int i = 0; i < 20; ++i) pool.Post([&ran, &pool] {
      ++ran;
      pool.Post([&ran] { ++ran; });
    });
    std::thread joiner([&pool] { pool.Join(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    joiner.join();
    EXPECT_EQ(ran.load(), 42);
    pool.Post([&ran] { ++ran; });  // after Join: dropped
  }
  EXPECT_EQ(ran.load(), 42);
}

}  // namespace kov::platform::worker_pool_test
