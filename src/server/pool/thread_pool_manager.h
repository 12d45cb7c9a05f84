#pragma once

#include <cstdint>
#include <memory>

#include "server/pool/thread_pool_task.h"

namespace kov::server {

class TKovLog;

// A bounded pool of worker threads with a first-in-first-out queue of
// waiting tasks. Workers are made on demand up to the maximum and never
// leave the pool while it lives; with reuse off, every task runs on a
// thread that has run nothing before. A worker that parks after its task
// looks at the queue again, so a waiting task starts as soon as any worker
// is free. Destroying the pool ends the idle workers (waiting for each),
// lets busy ones finish their task and end by themselves, releases the
// waiting tasks (they stay tsPending) and cuts the finish and cancel notices
// it handed out, so a late worker never reaches a destroyed pool.
// Thread-safe. Lock order: the pool lock, then the queue's and a worker's.
class TKovThreadPoolManager {
 public:
  // A maximum below 1 is taken as 1. Debug lines go to log when given;
  // the log must outlive the pool, but not its busy workers (what they
  // report after the pool is gone goes to the core log).
  TKovThreadPoolManager(int32_t AMaxThreadsCount, bool AReUseThreads, TKovLog* log = nullptr);
  ~TKovThreadPoolManager();
  TKovThreadPoolManager(const TKovThreadPoolManager&) = delete;
  TKovThreadPoolManager& operator=(const TKovThreadPoolManager&) = delete;

  // Queues the task (status tsPending) and starts queued tasks. False,
  // without raising, for an empty reference, an executing task or one
  // already queued. A processed or failed task may be added again.
  bool AddTask(const IKovThreadPoolTaskPtr& Task);
  // Cancels an executing task; otherwise takes it out of the queue, leaving
  // its status as it was.
  void RemoveTask(const IKovThreadPoolTaskPtr& Task);

  int32_t MaxThreadsCount() const;
  bool ReUseThreads() const;
  // The number of workers made so far (never above the maximum).
  int32_t ThreadCount() const;
  int32_t QueuedCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kov::server
