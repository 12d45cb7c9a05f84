/*
 * Runs one body on a worker thread and lets its owner wake it, stop it or wait for it. Owner and
 * thread share a State: one mutex guards its flags, and one condition variable serves both the
 * body's Wait and the owner's WaitFor, so wakes use notify_all. Start comes first; until then
 * WaitFor returns true at once.
 */
#include "server/controller/stoppable_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kov::server {

struct TStoppableThread::State : TStoppableThread::Control {
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
  bool terminated = false;
  bool ended = false;

  bool Terminated() const override {
    std::lock_guard<std::mutex> lock(mutex);
    return terminated;
  }
  // A signal sent before the wait stays set and ends it at once. The flag is cleared after a
  // timeout too, while terminated stays set.
  void Wait(int32_t ms) override {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                [this] { return signalled || terminated; });
    signalled = false;
  }
};

TStoppableThread::TStoppableThread() : state_(std::make_shared<State>()) {}

TStoppableThread::~TStoppableThread() {
  if (!thread_.joinable()) return;
  Terminate();
  if (WaitFor(0))
    thread_.join();
  else
    thread_.detach();  // it holds its own state and ends by itself
}

void TStoppableThread::Start(std::function<void(Control&)> body) {
  if (started_) return;
  started_ = true;
  // Capturing a copy of state_ and not this lets the thread go on after the object is gone.
  thread_ = std::thread([state = state_, body = std::move(body)] {
    try {
      body(*state);
    } catch (...) {
      // The bodies handle their own errors; nothing may leave a thread.
    }
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->ended = true;
    }
    state->cv.notify_all();
  });
}

void TStoppableThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->terminated = true;
  }
  state_->cv.notify_all();
}

void TStoppableThread::Signal() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->signalled = true;
  }
  state_->cv.notify_all();
}

bool TStoppableThread::WaitFor(int32_t ms) {
  if (!started_) return true;
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms),
                             [this] { return state_->ended; });
}

}  // namespace kov::server
