#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A lock that remembers who holds it and since when, watched by one thread
// that reports holds longer than 100 ms and longer than 60,000 ms; and the
// per-thread info string, a dotted trail of what the thread is doing, which
// the lock records when it is entered.
namespace kov::server {

namespace detail {
class Monitor;
}

// Restores the thread's previous info string when it goes.
// Not thread-safe: one thread at a time (it belongs to the thread that made it).
class [[nodiscard]] TInfoCleaner {
 public:
  explicit TInfoCleaner(std::string previous) : fPreviousInfo(std::move(previous)) {}
  ~TInfoCleaner();
  TInfoCleaner(const TInfoCleaner&) = delete;
  TInfoCleaner& operator=(const TInfoCleaner&) = delete;

 private:
  std::string fPreviousInfo;
};

// Appends "." and the text to the calling thread's info string (the text
// alone when the string is empty) until the returned guard goes.
TInfoCleaner PushInfoString(std::string_view text);
// The calling thread's info string.
const std::string& ThreadInfoString();

// A re-entrant critical section whose holder (thread, time, info string and
// call stack at entry) is recorded for the watcher thread. The first
// monitored lock starts the watcher, which runs until the process ends.
// Thread-safe.
class TMonitoringCS {
 public:
  explicit TMonitoringCS(std::string name);
  ~TMonitoringCS();
  TMonitoringCS(const TMonitoringCS&) = delete;
  TMonitoringCS& operator=(const TMonitoringCS&) = delete;

  // Enters the lock, waiting as long as it takes; the outermost entry of a
  // thread records it as the holder.
  void Acquire();
  // Leaves it; the outermost leave marks it free.
  void Release();
  const std::string& Name() const { return fName; }

  // Also usable as a standard lockable.
  void lock() { Acquire(); }
  void unlock() { Release(); }

 private:
  friend class detail::Monitor;
  std::recursive_mutex fCS;
  std::string fName;
  int depth_ = 0;  // the holder's nesting, changed only by the holder
  // Written and read under the registry's lock.
  bool fOwned = false;
  uint32_t fOwnedAt = 0;
  bool fReportedLR = false;
  bool fReportedVLR = false;
  uint64_t fThreadID = 0;
  uint64_t fThreadHandle = 0;
  std::string fSTWhenEntered;
  std::string fInfoWhenEntered;
};

// One pass of the watcher at tick count `now`: for each held monitored lock,
// in creation order, "LongRunning: " once per hold after 100 ms and
// "VERYLongRunning: " once per hold after 60,000 ms. A pass yields every
// report it made, in that order (the watcher logs each). Thread-safe.
std::vector<std::string> ReportLongRunningMonitoredCS(uint32_t now);

// Where the watcher's reports go. By default the error log of the settings
// object, when there is one. Start-up only (tests restore the previous sink).
using MonitoredLockReportSink = std::function<void(const std::string&)>;
MonitoredLockReportSink SetMonitoredLockReportSink(MonitoredLockReportSink sink);

// Tests that drive ReportLongRunningMonitoredCS themselves hold the watcher
// thread's passes off meanwhile; returns the previous state.
bool SuspendMonitoredLockWatcher(bool suspend);

// The call-stack text of a monitored lock's entry: each non-zero return
// address as "#" and 16 upper-case hexadecimal digits, joined by a line feed
// followed by a carriage return.
std::string MonitoredStackText(void* const* frames, int count);

}  // namespace kov::server
