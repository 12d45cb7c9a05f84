#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The HTTP server's worker threads. A task is handed to the worker that went
// idle last: it is the likeliest to be still running on a core with its
// caches warm, where waking the worker that slept longest costs most of a
// short request's latency on a busy or virtual machine. With no worker idle
// the task waits in a queue, which workers empty before they go idle.
namespace kov::platform {

// Thread-safe.
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Join, when it has not run.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the task on a worker. After Join, the task is dropped unrun (as the
  // server stops, nothing is left to answer it).
  void Post(std::function<void()> task);
  // Lets the workers finish every task posted so far and those these post,
  // then ends them. At most once; not from a worker.
  void Join();

 private:
  struct Idle {
    std::condition_variable wake;
    std::function<void()> task;
  };
  void Run();

  std::mutex lock_;
  std::deque<std::function<void()>> queue_;
  // The idle workers, the last gone idle at the back.
  std::vector<Idle*> idle_;
  bool joining_ = false;
  // Join has ended the workers.
  bool ended_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kov::platform
