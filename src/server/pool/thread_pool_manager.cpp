#include "server/pool/thread_pool_manager.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log/core_log.h"
#include "core/thread/thread_state.h"
#include "server/log/kov_log.h"
#include "server/pool/thread_pool_task_queue.h"

namespace kov::server {

namespace {

// One worker thread. It starts with its first task and parks, without
// spinning, between tasks until it is handed the next one or told to stop.
// Not thread-safe on its own: the pool lock and its own lock guard it.
struct TKovThreadPoolThread {
  std::mutex lock;
  std::condition_variable wake;
  IKovThreadPoolTaskPtr FTask;
  bool stopRequested = false;
  // Parked after its last task, or never started.
  bool idle = true;
  std::thread thread;

  // Asks the worker to end and waits for it, unless it is the calling
  // thread itself or still busy: then it ends by itself after its task.
  void EndAndFree(bool waitForIt) {
    {
      std::lock_guard<std::mutex> guard(lock);
      stopRequested = true;
    }
    wake.notify_one();
    if (!thread.joinable()) return;
    if (waitForIt && thread.get_id() != std::this_thread::get_id())
      thread.join();
    else
      thread.detach();
  }
};

using WorkerPtr = std::shared_ptr<TKovThreadPoolThread>;

// The task's run as the worker does it: status, message, and the exception
// kept as the task's error.
void RunTask(IKovThreadPoolTask& task) {
  task.SetStatus(tsExecuting);
  task.SetExecutionErrorMsg("");
  try {
    const bool ok = task.ExecuteTask();
    task.SetStatus(ok ? tsProcessed : tsFailed);
  } catch (const std::exception& e) {
    task.SetExecutionErrorMsg(e.what());
    task.SetStatus(tsFailed);
  } catch (...) {
    task.SetExecutionErrorMsg("Unknown exception");
    task.SetStatus(tsFailed);
  }
}

}  // namespace

struct TKovThreadPoolManager::State : std::enable_shared_from_this<State> {
  std::recursive_mutex FCriticalSection;
  TKovThreadPoolTaskQueue FNotProcessedTasksQueue;
  std::vector<WorkerPtr> FThreadsArr;
  int32_t FMaxThreadsCount;
  bool FReUseThreads;
  // Cleared when the manager is destroyed; read under the pool lock.
  TKovLog* log;
  // False once the manager is destroyed: notices and parking workers then
  // leave the pool alone.
  bool alive = true;

  State(int32_t maxThreads, bool reuse, TKovLog* logTo)
      : FMaxThreadsCount(maxThreads < 1 ? 1 : maxThreads), FReUseThreads(reuse), log(logTo) {}

  void Debug(const std::string& text) {
    if (log != nullptr) log->LogDebug(text);
  }

  // Under the pool lock.
  void Internal_StartTaskProcessing() {
    while (!FNotProcessedTasksQueue.IsEmpty()) {
      const WorkerPtr worker = Internal_GetAvailableThread();
      if (!worker) return;
      IKovThreadPoolTaskPtr task = FNotProcessedTasksQueue.Pop();
      Debug("About to run and execute the report thread");
      Internal_PrepareAndExecuteThread(worker, task);
    }
  }

  // Under the pool lock.
  WorkerPtr Internal_GetAvailableThread() {
    for (WorkerPtr& worker : FThreadsArr) {
      bool idle;
      {
        std::lock_guard<std::mutex> guard(worker->lock);
        idle = worker->idle;
      }
      if (!idle) continue;
      if (!FReUseThreads) {
        worker->EndAndFree(true);
        worker = std::make_shared<TKovThreadPoolThread>();
      }
      return worker;
    }
    if (static_cast<int32_t>(FThreadsArr.size()) >= FMaxThreadsCount) return nullptr;
    FThreadsArr.push_back(std::make_shared<TKovThreadPoolThread>());
    return FThreadsArr.back();
  }

  // Under the pool lock.
  void Internal_PrepareAndExecuteThread(const WorkerPtr& worker,
                                        const IKovThreadPoolTaskPtr& task) {
    const std::weak_ptr<State> pool = weak_from_this();
    const TTaskNotifyEvent notice = [pool](IKovThreadPoolTask&) {
      if (const std::shared_ptr<State> state = pool.lock()) state->OnNotice();
    };
    task->SetOnFinish(notice);
    task->SetOnCancel(notice);
    // Executing from the hand-over on, not only once the worker wakes: in
    // between the task is in no queue, and AddTask would queue it again
    // for a second worker to run at the same time.
    task->SetStatus(tsExecuting);
    std::lock_guard<std::mutex> guard(worker->lock);
    worker->FTask = task;
    worker->idle = false;
    if (worker->thread.joinable()) {
      worker->wake.notify_one();
    } else {
      worker->thread = std::thread(&State::Execute, shared_from_this(), worker);
    }
  }

  // A task leaves its thread as it found it, so that the next task, perhaps
  // another user's, sees nothing of its session, user or reasons. What one
  // left is cleared and reported.
  void LeaveThreadClean() {
    const std::string held = core::CleanUpThread();
    if (held.empty()) return;
    const std::string message = "A pool task left its thread holding its " + held;
    // Under the pool lock: a worker still busy when the pool went may end
    // after the log it was given is gone.
    std::lock_guard<std::recursive_mutex> guard(FCriticalSection);
    if (log != nullptr)
      log->LogError(message);
    else
      core::Log(message);
  }

  // The finish and cancel notices.
  void OnNotice() {
    std::lock_guard<std::recursive_mutex> guard(FCriticalSection);
    if (alive) Internal_StartTaskProcessing();
  }

  // The worker's loop.
  void Execute(WorkerPtr worker) {
    for (;;) {
      IKovThreadPoolTaskPtr task;
      {
        std::unique_lock<std::mutex> guard(worker->lock);
        worker->wake.wait(guard, [&] { return worker->FTask || worker->stopRequested; });
        if (!worker->FTask) return;
        task = worker->FTask;
      }
      RunTask(*task);
      LeaveThreadClean();
      // Park, then look at the queue again: a finish notice that ran while
      // this worker was still busy may have found no worker.
      {
        std::lock_guard<std::recursive_mutex> pool(FCriticalSection);
        {
          std::lock_guard<std::mutex> guard(worker->lock);
          worker->FTask.reset();
          worker->idle = true;
        }
        if (alive) Internal_StartTaskProcessing();
      }
      task.reset();
    }
  }
};

TKovThreadPoolManager::TKovThreadPoolManager(int32_t AMaxThreadsCount, bool AReUseThreads,
                                             TKovLog* log)
    : state_(std::make_shared<State>(AMaxThreadsCount, AReUseThreads, log)) {}

TKovThreadPoolManager::~TKovThreadPoolManager() {
  std::lock_guard<std::recursive_mutex> guard(state_->FCriticalSection);
  state_->alive = false;
  state_->log = nullptr;
  for (const WorkerPtr& worker : state_->FThreadsArr) {
    bool idle;
    {
      std::lock_guard<std::mutex> workerGuard(worker->lock);
      idle = worker->idle;
    }
    worker->EndAndFree(idle);
  }
  state_->FThreadsArr.clear();
  state_->FNotProcessedTasksQueue.ClearAllTasks();
}

bool TKovThreadPoolManager::AddTask(const IKovThreadPoolTaskPtr& Task) {
  if (!Task) return false;
  std::lock_guard<std::recursive_mutex> guard(state_->FCriticalSection);
  state_->Debug("Adding task for report");
  if (Task->GetStatus() == tsExecuting || state_->FNotProcessedTasksQueue.ContainsTask(Task))
    return false;
  Task->SetStatus(tsPending);
  state_->FNotProcessedTasksQueue.Push(Task);
  state_->Debug("Adding report to tasks to process");
  state_->Internal_StartTaskProcessing();
  return true;
}

void TKovThreadPoolManager::RemoveTask(const IKovThreadPoolTaskPtr& Task) {
  if (!Task) return;
  std::lock_guard<std::recursive_mutex> guard(state_->FCriticalSection);
  if (Task->GetStatus() == tsExecuting)
    Task->CancelTask();
  else
    state_->FNotProcessedTasksQueue.RemoveTask(Task);
}

int32_t TKovThreadPoolManager::MaxThreadsCount() const { return state_->FMaxThreadsCount; }

bool TKovThreadPoolManager::ReUseThreads() const { return state_->FReUseThreads; }

int32_t TKovThreadPoolManager::ThreadCount() const {
  std::lock_guard<std::recursive_mutex> guard(state_->FCriticalSection);
  return static_cast<int32_t>(state_->FThreadsArr.size());
}

int32_t TKovThreadPoolManager::QueuedCount() const {
  return state_->FNotProcessedTasksQueue.Count();
}

}  // namespace kov::server
