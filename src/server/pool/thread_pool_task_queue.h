#pragma once

#include <list>
#include <mutex>

#include "server/pool/thread_pool_task.h"

namespace kov::server {

// The first-in-first-out queue of waiting tasks. It holds one reference to
// each queued task; tasks are found by identity. Destroying the queue
// releases every reference.
// Thread-safe. Each operation takes the queue's own lock for its whole length.
class TKovThreadPoolTaskQueue {
 public:
  TKovThreadPoolTaskQueue() = default;
  ~TKovThreadPoolTaskQueue() { ClearAllTasks(); }
  TKovThreadPoolTaskQueue(const TKovThreadPoolTaskQueue&) = delete;
  TKovThreadPoolTaskQueue& operator=(const TKovThreadPoolTaskQueue&) = delete;

  // Appends at the end; an empty reference is ignored.
  void Push(const IKovThreadPoolTaskPtr& Task);
  // Removes and returns the first task; empty when the queue is.
  IKovThreadPoolTaskPtr Pop();
  // Removes the first node holding Task, if any.
  void RemoveTask(const IKovThreadPoolTaskPtr& Task);
  bool ContainsTask(const IKovThreadPoolTaskPtr& Task) const;
  void ClearAllTasks();
  bool IsEmpty() const;
  int32_t Count() const;

 private:
  mutable std::mutex FCriticalSection;
  std::list<IKovThreadPoolTaskPtr> tasks_;
};

}  // namespace kov::server
