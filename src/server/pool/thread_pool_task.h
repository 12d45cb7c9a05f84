#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/callback.h"

namespace kov::server {

// Where a task stands. The values are kept in this order.
enum TTaskStatus : int {
  tsNotSet = 0,     // new or reset
  tsPending = 1,    // queued
  tsExecuting = 2,  // a worker runs it
  tsProcessed = 3,  // finished with success
  tsFailed = 4,     // finished without success or with an exception
};

class IKovThreadPoolTask;
class TKovThreadPoolTask;
using IKovThreadPoolTaskPtr = std::shared_ptr<IKovThreadPoolTask>;
// A finish or cancel notice; the task is its sender.
using TTaskNotifyEvent = Callback<void(IKovThreadPoolTask& Sender)>;

// The contract every task of a thread pool is used through. The pool, its
// queue, its worker and the user session hold shared references; identity is
// the object's, never its contents.
// Requires: see TKovThreadPoolTask.
class IKovThreadPoolTask {
 public:
  virtual ~IKovThreadPoolTask() = default;

  virtual TTaskStatus GetStatus() const = 0;
  virtual void SetStatus(TTaskStatus Value) = 0;
  virtual std::string GetExecutionErrorMsg() const = 0;
  virtual void SetExecutionErrorMsg(const std::string& Value) = 0;
  virtual TTaskNotifyEvent GetOnFinish() const = 0;
  virtual void SetOnFinish(TTaskNotifyEvent Value) = 0;
  virtual TTaskNotifyEvent GetOnCancel() const = 0;
  virtual void SetOnCancel(TTaskNotifyEvent Value) = 0;
  // The object behind the interface, so that a holder reaches the derived
  // task's own results.
  virtual TKovThreadPoolTask* GetImplementingObject() = 0;
  // Runs the task; true for success.
  virtual bool ExecuteTask() = 0;
  // Asks the task to stop.
  virtual void CancelTask() = 0;
  // True while the status is tsPending or tsExecuting.
  virtual bool WaitingOrProcessing() const = 0;
};

// The base of every task: status, error message and the two notices.
// Derived tasks implement InternalExecuteTask (they may set the error message
// to explain a false result) and InternalCancelTask (which may do nothing:
// then a running task runs to its end).
// Thread-safe. The status is atomic; message and notices have their own lock.
class TKovThreadPoolTask : public IKovThreadPoolTask {
 public:
  TKovThreadPoolTask() = default;

  TTaskStatus GetStatus() const override { return FStatus.load(std::memory_order_acquire); }
  void SetStatus(TTaskStatus Value) override { FStatus.store(Value, std::memory_order_release); }
  std::string GetExecutionErrorMsg() const override;
  void SetExecutionErrorMsg(const std::string& Value) override;
  TTaskNotifyEvent GetOnFinish() const override;
  void SetOnFinish(TTaskNotifyEvent Value) override;
  TTaskNotifyEvent GetOnCancel() const override;
  void SetOnCancel(TTaskNotifyEvent Value) override;
  TKovThreadPoolTask* GetImplementingObject() override { return this; }

  // InternalExecuteTask's result; afterwards, also when it raised, the
  // finish notice when one is set (an exception then goes on to the caller).
  bool ExecuteTask() override;
  // InternalCancelTask; afterwards, also when it raised, the cancel notice.
  void CancelTask() override;
  bool WaitingOrProcessing() const override;

  // The status is tsProcessed or tsFailed.
  bool Processed() const;
  // The status is tsProcessed.
  bool ProcessedSuccessfully() const { return GetStatus() == tsProcessed; }

 protected:
  virtual bool InternalExecuteTask() = 0;
  virtual void InternalCancelTask() = 0;

 private:
  std::atomic<TTaskStatus> FStatus{tsNotSet};
  mutable std::mutex lock_;
  std::string FErrorMsg;
  TTaskNotifyEvent FOnFinish;
  TTaskNotifyEvent FOnCancel;
};

}  // namespace kov::server
