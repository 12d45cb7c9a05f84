#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "schema/language_string.h"
#include "server/log/kov_log.h"
#include "server/pool/thread_pool_manager.h"
#include "server/pool/thread_pool_task_queue.h"

namespace kov::server {
namespace {

// The order in which tasks started, shared by the tasks of one test.
class StartLog {
 public:
  void Started(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    names_.push_back(name);
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> guard(lock_);
    return names_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> names_;
};

// A task that holds its worker until it is released, then succeeds, fails
// or raises as told. It counts its runs and cancels.
class GateTask : public TKovThreadPoolTask {
 public:
  GateTask(std::string name, std::shared_ptr<StartLog> log) : name_(std::move(name)), log_(log) {}

  enum class Outcome { Succeed, ReturnFalse, Raise };
  void SetOutcome(Outcome outcome) { outcome_ = outcome; }

  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    wake_.notify_all();
  }
  // Waits until the task runs (runs() reached count).
  void WaitRuns(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait(guard, [&] { return runs_ >= count; });
  }
  // Waits until a worker has set the final status.
  void WaitProcessed() {
    while (!Processed()) std::this_thread::yield();
  }
  int Runs() {
    std::lock_guard<std::mutex> guard(lock_);
    return runs_;
  }
  int Cancels() {
    std::lock_guard<std::mutex> guard(lock_);
    return cancels_;
  }
  std::thread::id RanOn() {
    std::lock_guard<std::mutex> guard(lock_);
    return ranOn_;
  }
  // How many tasks the thread of the last run had run before it.
  int EarlierTasksOnThread() {
    std::lock_guard<std::mutex> guard(lock_);
    return earlierTasksOnThread_;
  }

 protected:
  bool InternalExecuteTask() override {
    if (log_) log_->Started(name_);
    static thread_local int tasksOnThisThread = 0;
    std::unique_lock<std::mutex> guard(lock_);
    ++runs_;
    ranOn_ = std::this_thread::get_id();
    earlierTasksOnThread_ = tasksOnThisThread++;
    wake_.notify_all();
    wake_.wait(guard, [&] { return released_; });
    released_ = false;
    switch (outcome_) {
      case Outcome::Raise:
        throw std::runtime_error("report " + name_ + " broke");
      case Outcome::ReturnFalse:
        guard.unlock();
        SetExecutionErrorMsg("no rows");
        return false;
      default:
        return true;
    }
  }
  void InternalCancelTask() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++cancels_;
  }

 private:
  std::string name_;
  std::shared_ptr<StartLog> log_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool released_ = false;
  int runs_ = 0;
  int cancels_ = 0;
  std::thread::id ranOn_;
  int earlierTasksOnThread_ = 0;
  Outcome outcome_ = Outcome::Succeed;
};

std::shared_ptr<GateTask> MakeTask(const std::string& name,
                                   std::shared_ptr<StartLog> log = nullptr) {
  return std::make_shared<GateTask>(name, std::move(log));
}

TEST(ThreadPoolManager, MaximumBelowOneGivesOneWorker) {
  for (int32_t maximum : {0, -4}) {
    auto pool = std::make_unique<TKovThreadPoolManager>(maximum, true);
    EXPECT_EQ(pool->MaxThreadsCount(), 1) << maximum;
    auto first = MakeTask("first");
    auto second = MakeTask("second");
    EXPECT_TRUE(pool->AddTask(first));
    EXPECT_TRUE(pool->AddTask(second));
    first->WaitRuns(1);
    EXPECT_EQ(second->GetStatus(), tsPending);
    EXPECT_EQ(pool->ThreadCount(), 1);
    first->Release();
    second->WaitRuns(1);
    second->Release();
    second->WaitProcessed();
    first->WaitProcessed();
  }
}

// Every worker busy: waiting tasks start in their order as workers come
// free. A finish notice runs while its worker is still busy, so only the
// worker's own look at the queue when it parks can start the next task: a
// pool without it leaves "third" waiting for ever.
TEST(ThreadPoolManager, WaitingTasksStartInOrderWhenWorkersComeFree) {
  auto log = std::make_shared<StartLog>();
  TKovThreadPoolManager pool(2, true);
  std::vector<std::shared_ptr<GateTask>> tasks;
  for (const char* name : {"first", "second", "third", "fourth", "fifth"}) {
    tasks.push_back(MakeTask(name, log));
    EXPECT_TRUE(pool.AddTask(tasks.back()));
  }
  tasks[0]->WaitRuns(1);
  tasks[1]->WaitRuns(1);
  EXPECT_EQ(tasks[2]->GetStatus(), tsPending);
  EXPECT_EQ(pool.QueuedCount(), 3);
  for (size_t i = 0; i < tasks.size(); ++i) {
    tasks[i]->WaitRuns(1);
    tasks[i]->Release();
    tasks[i]->WaitProcessed();
    // The freed worker takes the next waiting task: let that one start
    // before the other worker comes free, so that the log of starts shows
    // the order the queue handed them out in.
    if (i + 2 < tasks.size()) tasks[i + 2]->WaitRuns(1);
  }
  // The first two start together; the waiting ones follow in their order.
  std::vector<std::string> started = log->Names();
  ASSERT_EQ(started.size(), 5u);
  std::sort(started.begin(), started.begin() + 2);
  EXPECT_EQ(started, (std::vector<std::string>{"first", "second", "third", "fourth", "fifth"}));
  EXPECT_EQ(pool.ThreadCount(), 2);
  for (const auto& task : tasks) EXPECT_EQ(task->GetStatus(), tsProcessed);
}

TEST(ThreadPoolManager, RefusesEmptyQueuedAndExecutingTasks) {
  TKovThreadPoolManager pool(1, true);
  EXPECT_FALSE(pool.AddTask(nullptr));
  auto running = MakeTask("running");
  auto waiting = MakeTask("waiting");
  ASSERT_TRUE(pool.AddTask(running));
  running->WaitRuns(1);
  EXPECT_FALSE(pool.AddTask(running)) << "executing";
  ASSERT_TRUE(pool.AddTask(waiting));
  EXPECT_FALSE(pool.AddTask(waiting)) << "already queued";
  EXPECT_EQ(pool.QueuedCount(), 1);
  running->Release();
  waiting->WaitRuns(1);
  waiting->Release();
  waiting->WaitProcessed();
  running->WaitProcessed();
  EXPECT_EQ(waiting->Runs(), 1);
  EXPECT_EQ(running->Runs(), 1);
}

TEST(ThreadPoolManager, RemovingTasks) {
  TKovThreadPoolManager pool(1, true);
  auto running = MakeTask("running");
  auto waiting = MakeTask("waiting");
  auto stranger = MakeTask("stranger");
  pool.AddTask(running);
  running->WaitRuns(1);
  pool.AddTask(waiting);

  pool.RemoveTask(waiting);
  EXPECT_EQ(waiting->GetStatus(), tsPending);
  EXPECT_EQ(pool.QueuedCount(), 0);
  pool.RemoveTask(stranger);
  EXPECT_EQ(stranger->GetStatus(), tsNotSet);
  EXPECT_EQ(stranger->Cancels(), 0);

  // Its cancel does nothing, so the executing task runs to its end.
  pool.RemoveTask(running);
  EXPECT_EQ(running->Cancels(), 1);
  running->Release();
  running->WaitProcessed();
  EXPECT_EQ(running->GetStatus(), tsProcessed);
  EXPECT_EQ(waiting->Runs(), 0);
  EXPECT_EQ(waiting->GetStatus(), tsPending);
}

TEST(ThreadPoolManager, FailuresAreKeptAndTheWorkerGoesOn) {
  struct Case {
    GateTask::Outcome outcome;
    const char* message;
  };
  const Case cases[] = {
      {GateTask::Outcome::Raise, "report broken broke"},
      {GateTask::Outcome::ReturnFalse, "no rows"},
  };
  for (const Case& c : cases) {
    TKovThreadPoolManager pool(1, true);
    auto broken = MakeTask("broken");
    broken->SetOutcome(c.outcome);
    auto next = MakeTask("next");
    pool.AddTask(broken);
    pool.AddTask(next);
    broken->WaitRuns(1);
    broken->Release();
    broken->WaitProcessed();
    EXPECT_EQ(broken->GetStatus(), tsFailed);
    EXPECT_EQ(broken->GetExecutionErrorMsg(), c.message);
    next->WaitRuns(1);
    next->Release();
    next->WaitProcessed();
    EXPECT_EQ(next->GetStatus(), tsProcessed);
    EXPECT_EQ(next->RanOn(), broken->RanOn()) << "reused worker";
    EXPECT_EQ(next->EarlierTasksOnThread(), 1);
  }
}

TEST(ThreadPoolManager, WithoutReuseEveryTaskGetsAFreshThread) {
  TKovThreadPoolManager pool(1, false);
  std::vector<std::shared_ptr<GateTask>> tasks;
  for (const char* name : {"a", "b", "c"}) {
    tasks.push_back(MakeTask(name));
    pool.AddTask(tasks.back());
  }
  for (const auto& task : tasks) {
    task->WaitRuns(1);
    EXPECT_LE(pool.ThreadCount(), 1);
    task->Release();
    task->WaitProcessed();
  }
  // A thread's id may be given again once it ended, so freshness is what
  // each thread had run before.
  for (const auto& task : tasks) EXPECT_EQ(task->EarlierTasksOnThread(), 0);
  EXPECT_EQ(pool.ThreadCount(), 1);
}

TEST(ThreadPoolManager, ResetTaskRunsAgainWithItsMessageCleared) {
  TKovThreadPoolManager pool(1, true);
  auto task = MakeTask("again");
  task->SetOutcome(GateTask::Outcome::ReturnFalse);
  pool.AddTask(task);
  task->WaitRuns(1);
  task->Release();
  task->WaitProcessed();
  ASSERT_EQ(task->GetExecutionErrorMsg(), "no rows");

  task->SetOutcome(GateTask::Outcome::Succeed);
  task->SetStatus(tsNotSet);
  ASSERT_TRUE(pool.AddTask(task));
  task->WaitRuns(2);
  EXPECT_EQ(task->GetExecutionErrorMsg(), "");
  task->Release();
  task->WaitProcessed();
  EXPECT_EQ(task->GetStatus(), tsProcessed);
}

// Destroying the pool while a task runs and another waits: the waiting one
// is released and never runs; the running one finishes, and its finish
// notice no longer reaches the destroyed pool.
TEST(ThreadPoolManager, DestroyingThePoolCutsItsNotices) {
  auto running = MakeTask("running");
  auto waiting = MakeTask("waiting");
  {
    TKovThreadPoolManager pool(1, true);
    pool.AddTask(running);
    running->WaitRuns(1);
    pool.AddTask(waiting);
  }
  running->Release();
  running->WaitProcessed();
  EXPECT_EQ(running->GetStatus(), tsProcessed);
  EXPECT_EQ(waiting->GetStatus(), tsPending);
  EXPECT_EQ(waiting->Runs(), 0);
  // The notice handed to the task is cut: calling it does nothing.
  running->GetOnFinish()(*running);
  EXPECT_EQ(waiting->Runs(), 0);
}

// Flags one thread sets and another waits for.
class Signals {
 public:
  void Set(bool Signals::*flag) {
    std::lock_guard<std::mutex> guard(lock_);
    this->*flag = true;
    wake_.notify_all();
  }
  void Wait(bool Signals::*flag) {
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait(guard, [&] { return this->*flag; });
  }
  bool run = false;
  bool destroying = false;
  bool destroyed = false;
  bool free = false;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
};

// A task whose run waits for "run" and whose destructor, which its worker
// runs once the test has let go of it, waits for "free": so a test can hold
// a worker after one task and before the next.
class HeldTask : public TKovThreadPoolTask {
 public:
  explicit HeldTask(std::shared_ptr<Signals> signals, std::function<void()> body = nullptr)
      : signals_(std::move(signals)), body_(std::move(body)) {}
  ~HeldTask() override {
    signals_->Set(&Signals::destroying);
    signals_->Wait(&Signals::free);
    signals_->Set(&Signals::destroyed);
  }

 protected:
  bool InternalExecuteTask() override {
    signals_->Wait(&Signals::run);
    if (body_) body_();
    return true;
  }
  void InternalCancelTask() override {}

 private:
  std::shared_ptr<Signals> signals_;
  std::function<void()> body_;
};

// A task handed to a worker that has not started it yet is in no queue;
// adding it again then must not queue it for a second run.
TEST(ThreadPoolManager, ATaskHandedToAWorkerIsNotQueuedAgain) {
  auto signals = std::make_shared<Signals>();
  TKovThreadPoolManager pool(1, true);
  auto held = std::make_shared<HeldTask>(signals);
  auto next = MakeTask("next");
  ASSERT_TRUE(pool.AddTask(held));
  ASSERT_TRUE(pool.AddTask(next));
  held.reset();
  signals->Set(&Signals::run);
  // The worker has taken "next" and now drops the held task.
  signals->Wait(&Signals::destroying);
  EXPECT_EQ(next->GetStatus(), tsExecuting);
  EXPECT_FALSE(pool.AddTask(next)) << "handed to the worker";
  EXPECT_EQ(pool.QueuedCount(), 0);
  signals->Set(&Signals::free);
  next->WaitRuns(1);
  next->Release();
  next->WaitProcessed();
  EXPECT_EQ(next->Runs(), 1);
}

// A worker still busy when its pool goes may report after the pool's log is
// gone: it must not write to that log then.
TEST(ThreadPoolManager, ABusyWorkerOutlivesThePoolAndItsLog) {
  auto signals = std::make_shared<Signals>();
  auto log = std::make_unique<TKovLog>();
  auto pool = std::make_unique<TKovThreadPoolManager>(1, true, log.get());
  auto held = std::make_shared<HeldTask>(signals, [] {
    // Left behind on the thread, which the worker then reports.
    schema::SetCurrentLanguageID(9);
  });
  ASSERT_TRUE(pool->AddTask(held));
  held.reset();
  pool.reset();
  log.reset();
  signals->Set(&Signals::free);
  signals->Set(&Signals::run);
  signals->Wait(&Signals::destroyed);
}

// The base task calls its notices also when the work raises.
class RaisingTask : public TKovThreadPoolTask {
 protected:
  bool InternalExecuteTask() override { throw std::runtime_error("run failed"); }
  void InternalCancelTask() override { throw std::runtime_error("cancel failed"); }
};

TEST(TKovThreadPoolTask, NoticesFollowAFailedRunOrCancel) {
  auto task = std::make_shared<RaisingTask>();
  int finished = 0, cancelled = 0;
  task->SetOnFinish([&](IKovThreadPoolTask& sender) {
    EXPECT_EQ(&sender, task.get());
    ++finished;
  });
  task->SetOnCancel([&](IKovThreadPoolTask&) { ++cancelled; });
  EXPECT_THROW(task->ExecuteTask(), std::runtime_error);
  EXPECT_THROW(task->CancelTask(), std::runtime_error);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(task->GetImplementingObject(), task.get());
  for (TTaskStatus status : {tsPending, tsExecuting}) {
    task->SetStatus(status);
    EXPECT_TRUE(task->WaitingOrProcessing());
    EXPECT_FALSE(task->Processed());
  }
  task->SetStatus(tsFailed);
  EXPECT_TRUE(task->Processed());
  EXPECT_FALSE(task->ProcessedSuccessfully());
}

TEST(TKovThreadPoolTaskQueue, IsFirstInFirstOutByIdentity) {
  TKovThreadPoolTaskQueue queue;
  auto a = MakeTask("a"), b = MakeTask("b"), c = MakeTask("c");
  queue.Push(a);
  queue.Push(nullptr);
  queue.Push(b);
  queue.Push(c);
  EXPECT_EQ(queue.Count(), 3);
  queue.RemoveTask(b);
  EXPECT_FALSE(queue.ContainsTask(b));
  EXPECT_TRUE(queue.ContainsTask(c));
  EXPECT_EQ(queue.Pop(), a);
  EXPECT_EQ(queue.Pop(), c);
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_TRUE(queue.IsEmpty());
  queue.Push(a);
  queue.ClearAllTasks();
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(a.use_count(), 1);
}

}  // namespace
}  // namespace kov::server
