#pragma once

// Bounds the portal's stop. A request, a report thread or a session's close
// may be blocked on a reply of the application server for as long as the
// link's time-out (an hour by default); the stop does not wait that out.
// From the stop signal, the guard gives the shutdown `graceMs` to end by
// itself; then it logs what it still waits for and cuts the links to the
// application server (platform::CutStopGroup), which fails those calls at
// once; if the shutdown has still not ended `abandonMs` after the signal,
// it logs that and ends the process.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace kov::server {

// How long a stop waits before it cuts the links to the application server,
// and before it gives up on what is left.
inline constexpr int kStopGraceMs = 5000;
inline constexpr int kStopAbandonMs = 15000;

// Thread-safe: Watch runs on one thread, Done comes from another.
class TShutdownGuard {
 public:
  struct Settings {
    int graceMs = kStopGraceMs;
    int abandonMs = kStopAbandonMs;
  };
  // `log` writes a line to the log and the console; `abandon` ends the
  // process (default: exit status 1 at once, without running what is left).
  TShutdownGuard(Settings settings, std::function<void(const std::string&)> log,
                 std::function<void()> abandon = {});

  // Called when the stop begins: returns once Done is called, cutting the
  // links after the grace and abandoning the process after the bound.
  void Watch();
  // The shutdown has ended; waits while the guard is logging or cutting.
  // The guard must outlive the thread in Watch (the program keeps it for
  // the life of the process).
  void Done();

 private:
  Settings settings_;
  std::function<void(const std::string&)> log_;
  std::function<void()> abandon_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
};

}  // namespace kov::server
