#pragma once

// A worker thread that sleeps between passes on an auto-reset wake event and
// can be asked to stop. Stopping never waits forever: an owner that gives up
// waiting lets the thread go on alone, and the thread keeps alive whatever
// its body holds, so nothing it uses is freed under it.

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace kov::server {

// Thread-safe: Terminate and WaitFor may be called from any thread.
class TStoppableThread {
 public:
  // What the body sees of its thread. Thread-safe.
  class Control {
   public:
    virtual ~Control() = default;
    virtual bool Terminated() const = 0;
    // Waits up to `ms` milliseconds, or until signalled (which resets the
    // event) or asked to terminate.
    virtual void Wait(int32_t ms) = 0;
  };

  TStoppableThread();
  // Terminates and waits for the thread when it has already ended or ends
  // at once; otherwise lets it run out alone.
  ~TStoppableThread();
  TStoppableThread(const TStoppableThread&) = delete;
  TStoppableThread& operator=(const TStoppableThread&) = delete;

  // Runs `body` on a new thread, once.
  void Start(std::function<void(Control&)> body);
  bool Started() const { return started_; }
  // Asks the body to end and wakes its wait.
  void Terminate();
  // Wakes the current (or next) wait early.
  void Signal();
  // Waits up to `ms` for the body to return; true when it has or never ran.
  bool WaitFor(int32_t ms);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace kov::server
