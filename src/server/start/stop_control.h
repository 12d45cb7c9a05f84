#pragma once

// The portal's stop request: set once, from the signal thread, and seen by
// whatever waits (the start-up's retries of an unreachable application
// server, the main thread's wait for the signal).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace kov::server {

// Thread-safe.
class TStopControl {
 public:
  // Records the stop (the first reason is kept) and wakes every waiter.
  void RequestStop(const std::string& reason);
  bool StopRequested() const;
  // The first reason given; empty until a stop is asked for.
  std::string Reason() const;
  // Waits up to `wait`; true when a stop was asked for (at once when it
  // already was).
  bool WaitFor(std::chrono::milliseconds wait);
  // Waits until a stop is asked for.
  void Wait();

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::string reason_;
};

// The process's own stop request, which the program's signal thread sets.
TStopControl& ProcessStopControl();

}  // namespace kov::server
