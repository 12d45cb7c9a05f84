/*
 * Keeps waiting tasks in a locked list, added at the back and taken from the front, and finds them
 * by comparing pointers. The lock covers a single call, so a caller that checks and then acts, as
 * with ContainsTask before Push, needs its own lock around both.
 */
#include "server/pool/thread_pool_task_queue.h"

#include <algorithm>

namespace kov::server {

void TKovThreadPoolTaskQueue::Push(const IKovThreadPoolTaskPtr& Task) {
  if (!Task) return;
  std::lock_guard<std::mutex> guard(FCriticalSection);
  // Duplicates are not refused here: a task pushed twice is popped twice.
  tasks_.push_back(Task);
}

IKovThreadPoolTaskPtr TKovThreadPoolTaskQueue::Pop() {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  if (tasks_.empty()) return nullptr;
  // Moving the reference out leaves the node empty, so pop_front destroys no task under the lock.
  IKovThreadPoolTaskPtr first = std::move(tasks_.front());
  tasks_.pop_front();
  return first;
}

void TKovThreadPoolTaskQueue::RemoveTask(const IKovThreadPoolTaskPtr& Task) {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  const auto found = std::find(tasks_.begin(), tasks_.end(), Task);
  if (found != tasks_.end()) tasks_.erase(found);
}

bool TKovThreadPoolTaskQueue::ContainsTask(const IKovThreadPoolTaskPtr& Task) const {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  return std::find(tasks_.begin(), tasks_.end(), Task) != tasks_.end();
}

void TKovThreadPoolTaskQueue::ClearAllTasks() {
  std::list<IKovThreadPoolTaskPtr> released;
  {
    std::lock_guard<std::mutex> guard(FCriticalSection);
    released.swap(tasks_);
  }
  // The references go outside the lock: a task's destructor may do anything.
}

bool TKovThreadPoolTaskQueue::IsEmpty() const {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  return tasks_.empty();
}

int32_t TKovThreadPoolTaskQueue::Count() const {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  return static_cast<int32_t>(tasks_.size());
}

}  // namespace kov::server
