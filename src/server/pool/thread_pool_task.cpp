/*
 * Wraps a derived task's run and cancel hooks so that the matching notice follows whether the hook
 * returns or throws. Notices are copied out under lock_ and called without it, so a notice may use
 * the task's accessors. The status is not touched here; whoever runs the task sets it.
 */
#include "server/pool/thread_pool_task.h"

namespace kov::server {

namespace {

// The notice after a failed run: the run's exception is the one the caller
// sees, so a failing notice is dropped.
void NotifyWhileUnwinding(const TTaskNotifyEvent& notice, IKovThreadPoolTask& sender) {
  try {
    InvokeIfSet(notice, sender);
  } catch (...) {
  }
}

}  // namespace

std::string TKovThreadPoolTask::GetExecutionErrorMsg() const {
  std::lock_guard<std::mutex> guard(lock_);
  return FErrorMsg;
}

void TKovThreadPoolTask::SetExecutionErrorMsg(const std::string& Value) {
  std::lock_guard<std::mutex> guard(lock_);
  FErrorMsg = Value;
}

TTaskNotifyEvent TKovThreadPoolTask::GetOnFinish() const {
  std::lock_guard<std::mutex> guard(lock_);
  return FOnFinish;
}

void TKovThreadPoolTask::SetOnFinish(TTaskNotifyEvent Value) {
  std::lock_guard<std::mutex> guard(lock_);
  FOnFinish = std::move(Value);
}

TTaskNotifyEvent TKovThreadPoolTask::GetOnCancel() const {
  std::lock_guard<std::mutex> guard(lock_);
  return FOnCancel;
}

void TKovThreadPoolTask::SetOnCancel(TTaskNotifyEvent Value) {
  std::lock_guard<std::mutex> guard(lock_);
  FOnCancel = std::move(Value);
}

bool TKovThreadPoolTask::ExecuteTask() {
  // Copied before the run: a notice set while the task runs first counts for the next run.
  const TTaskNotifyEvent notice = GetOnFinish();
  bool result;
  try {
    result = InternalExecuteTask();
  } catch (...) {
    NotifyWhileUnwinding(notice, *this);
    throw;
  }
  // Outside the try block, so a notice that throws reaches the caller and is not sent a second
  // time.
  InvokeIfSet(notice, *this);
  return result;
}

void TKovThreadPoolTask::CancelTask() {
  const TTaskNotifyEvent notice = GetOnCancel();
  try {
    InternalCancelTask();
  } catch (...) {
    NotifyWhileUnwinding(notice, *this);
    throw;
  }
  InvokeIfSet(notice, *this);
}

bool TKovThreadPoolTask::WaitingOrProcessing() const {
  // Read once, so both comparisons judge the same moment while a worker may be changing the
  // status.
  const TTaskStatus status = GetStatus();
  return status == tsPending || status == tsExecuting;
}

bool TKovThreadPoolTask::Processed() const {
  const TTaskStatus status = GetStatus();
  return status == tsProcessed || status == tsFailed;
}

}  // namespace kov::server
