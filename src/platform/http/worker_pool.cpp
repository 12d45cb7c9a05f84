#include "platform/http/worker_pool.h"

#include <algorithm>

namespace kov::platform {

WorkerPool::WorkerPool(int threads) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() { Join(); }

void WorkerPool::Post(std::function<void()> task) {
  std::unique_lock<std::mutex> guard(lock_);
  if (ended_) return;
  if (idle_.empty()) {
    queue_.push_back(std::move(task));
    return;
  }
  Idle* worker = idle_.back();
  idle_.pop_back();
  worker->task = std::move(task);
  // Signalled under the lock: a worker woken spuriously could otherwise take
  // the task, run it, see the pool ending and return, destroying the
  // condition variable this call is about to signal.
  worker->wake.notify_one();
}

void WorkerPool::Run() {
  Idle self;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    std::function<void()> task;
    if (!queue_.empty()) {
      task = std::move(queue_.front());
      queue_.pop_front();
    } else if (joining_) {
      return;
    } else {
      idle_.push_back(&self);
      // Woken with a task (Post took this worker off the idle list) or to
      // end (Join emptied the list).
      self.wake.wait(guard, [&] { return self.task || joining_; });
      if (!self.task) {
        // Join took it off the list; it may still find queued work above.
        continue;
      }
      task = std::move(self.task);
      self.task = nullptr;
    }
    guard.unlock();
    task();
    task = nullptr;  // what the task holds goes before the lock is taken again
    guard.lock();
  }
}

void WorkerPool::Join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (joining_) return;
    joining_ = true;
    for (Idle* worker : idle_) worker->wake.notify_one();
    idle_.clear();
    threads.swap(threads_);
  }
  for (std::thread& t : threads) t.join();
  // A task posted from outside after the last worker ended is dropped with
  // the queue.
  std::lock_guard<std::mutex> guard(lock_);
  ended_ = true;
  queue_.clear();
}

}  // namespace kov::platform
