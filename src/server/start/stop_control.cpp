/*
 * A one-way latch: the first request stores the flag and its reason together under the mutex, then
 * wakes the waiters. They test the flag itself, so a request made before the wait is not missed.
 */
#include "server/start/stop_control.h"

namespace kov::server {

void TStopControl::RequestStop(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stop_) return;
    stop_ = true;
    reason_ = reason;
  }
  changed_.notify_all();
}

bool TStopControl::StopRequested() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stop_;
}

std::string TStopControl::Reason() const {
  std::lock_guard<std::mutex> guard(lock_);
  return reason_;
}

bool TStopControl::WaitFor(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, wait, [this] { return stop_; });
}

void TStopControl::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return stop_; });
}

TStopControl& ProcessStopControl() {
  // Built once on first use, even when several threads arrive together.
  static TStopControl control;
  return control;
}

}  // namespace kov::server
