/*
 * Keeps a record of who holds each monitored lock and reports the holds that last too long. The
 * outermost Acquire stores the thread, tick count, info string and call stack in the lock object,
 * and the outermost Release marks it free. A watcher thread walks the registry about once a second
 * and hands the report lines to the sink. Records, registry, sink and the suspended flag share one
 * mutex, mopslock, which a thread takes after the monitored lock itself. The sink runs with
 * mopslock held, so it must not enter, create or free a monitored lock.
 */
#include "server/sessions/monitoring_cs.h"

#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/text/text_utils.h"
#include "core/thread/thread_state.h"
#include "server/settings/server_globals.h"

namespace kov::server {

namespace {

constexpr uint32_t kLongHoldMs = 100;
constexpr uint32_t kVeryLongHoldMs = 60000;
constexpr int kFramesRecorded = 30;

std::string& InfoString() {
  thread_local std::string info;
  return info;
}
// The info string names the request a thread serves ("[ ENTRYPOINT: <path>
// ]"): registered, so that a request starts without another's.
core::TThreadLocalPart<std::string, &InfoString> infoPart("lock monitor's info string");
[[maybe_unused]] const bool infoPartRegistered = core::RegisterThreadStatePart(infoPart);

// Upper-case hexadecimal, zero-padded to width: 0x1F gives "1F" with width 0 and
// "000000000000001F" with width 16. The buffer holds the 16 digits of a 64-bit value and the
// terminator.
std::string Hex(uint64_t value, int width = 0) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", width, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

namespace detail {

// The registry of monitored locks with its operations lock, and the watcher
// thread, which runs once a second while any monitored lock exists.
class Monitor {
 public:
  // The constructor of a monitored lock calls this, so for a static lock the Monitor is complete
  // first and is destroyed after it.
  static Monitor& Get() {
    static Monitor monitor;
    return monitor;
  }
  std::mutex mopslock;
  std::vector<TMonitoringCS*> registry;  // nil entries: freed locks
  MonitoredLockReportSink sink = LogErrorLine;
  bool suspended = false;

  void EnsureWatcher() {
    // Called with mopslock held, so two locks created at once cannot both start a thread.
    if (!watcher_.joinable()) watcher_ = std::thread([this] { Watch(); });
  }

  ~Monitor() {
    {
      // Setting stop_ under wakeLock_ keeps the watcher from missing the wake-up between testing
      // the flag and going to sleep.
      std::lock_guard<std::mutex> guard(wakeLock_);
      stop_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> wait(wakeLock_);
    // wait_for gives false when the second runs out, which starts a pass, and true once stop_ is
    // set, which ends the thread.
    while (!wake_.wait_for(wait, std::chrono::milliseconds(1000), [this] { return stop_; })) {
      // Released for the pass, so that the destructor can set stop_ while a report is being sent;
      // the next wait_for tests it before sleeping.
      wait.unlock();
      // The report is built and sent under mopslock, so that no lock changes
      // its holder halfway through a report.
      {
        std::lock_guard<std::mutex> guard(mopslock);
        // A skipped pass leaves the reported flags alone, so a hold that is still going on is
        // reported by a later pass.
        if (!suspended && sink)
          for (const std::string& report : BuildReportLocked(core::GetTickCount())) sink(report);
      }
      wait.lock();
    }
  }

 public:
  std::vector<std::string> BuildReportLocked(uint32_t now);

 private:
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace detail

using detail::Monitor;

// Puts back the whole saved string, so nested guards must go in reverse order of their making.
TInfoCleaner::~TInfoCleaner() { InfoString() = std::move(fPreviousInfo); }

TInfoCleaner PushInfoString(std::string_view text) {
  std::string& info = InfoString();
  // Copied before the append: with "A" in place, pushing "B" gives "A.B", and the guard brings
  // back "A".
  std::string previous = info;
  if (info.empty())
    info = std::string(text);
  else
    info.append(".").append(text);
  return TInfoCleaner(std::move(previous));
}

const std::string& ThreadInfoString() { return InfoString(); }

std::string MonitoredStackText(void* const* frames, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (!frames[i]) continue;
    if (!text.empty()) text += "\n\r";
    text += "#" + Hex(reinterpret_cast<uintptr_t>(frames[i]), 16);
  }
  return text;
}

TMonitoringCS::TMonitoringCS(std::string name) : fName(std::move(name)) {
  Monitor& m = Monitor::Get();
  std::lock_guard<std::mutex> guard(m.mopslock);
  m.registry.push_back(this);
  m.EnsureWatcher();
}

TMonitoringCS::~TMonitoringCS() {
  Monitor& m = Monitor::Get();
  std::lock_guard<std::mutex> guard(m.mopslock);
  // The entry is emptied, not erased, so the others keep their creation order. Waiting for
  // mopslock means a running pass has finished with this lock before its memory goes.
  for (auto& entry : m.registry)
    if (entry == this) entry = nullptr;
}

void TMonitoringCS::Acquire() {
  fCS.lock();
  // depth_ is guarded by fCS itself. A nested entry returns here, so the record keeps the time and
  // stack of the outermost one.
  if (++depth_ > 1) return;
  void* frames[kFramesRecorded] = {};
  const int count = backtrace(frames, kFramesRecorded);
  // The stack is captured and formatted before mopslock is taken, which keeps other locks and the
  // watcher from waiting for it.
  std::string stack = MonitoredStackText(frames, count);
  Monitor& m = Monitor::Get();
  std::lock_guard<std::mutex> guard(m.mopslock);
  fOwned = true;
  fOwnedAt = core::GetTickCount();
  fReportedLR = false;
  fReportedVLR = false;
  fThreadID = static_cast<uint64_t>(::gettid());
  fThreadHandle = static_cast<uint64_t>(pthread_self());
  fInfoWhenEntered = ThreadInfoString();
  fSTWhenEntered = std::move(stack);
}

void TMonitoringCS::Release() {
  if (--depth_ == 0) {
    Monitor& m = Monitor::Get();
    // The record is cleared while fCS is still held; after the unlock it could wipe out the record
    // of the next holder.
    std::lock_guard<std::mutex> guard(m.mopslock);
    fOwned = false;
    fThreadID = 0;
  }
  fCS.unlock();
}

std::vector<std::string> Monitor::BuildReportLocked(uint32_t now) {
  std::vector<std::string> reports;
  for (TMonitoringCS* cs : registry) {
    if (!cs || !cs->fOwned) continue;
    // Unsigned subtraction stays right when the tick count wraps: entered at 0xFFFFFFF0 and seen
    // at 0x10 gives 32 ms.
    const uint32_t held = now - cs->fOwnedAt;
    const auto make = [&](const char* kind) {
      return std::string(kind) + ": " + Hex(cs->fThreadHandle) + " " + Hex(cs->fThreadID) + " " +
             cs->fName + " " + cs->fInfoWhenEntered + " \r\n " + cs->fSTWhenEntered;
    };
    // Strictly longer: 100 ms is not reported, 101 ms is. A hold first seen after 61,000 ms yields
    // both reports in the same pass.
    if (!cs->fReportedLR && held > kLongHoldMs) {
      cs->fReportedLR = true;
      reports.push_back(make("LongRunning"));
    }
    if (!cs->fReportedVLR && held > kVeryLongHoldMs) {
      cs->fReportedVLR = true;
      reports.push_back(make("VERYLongRunning"));
    }
  }
  return reports;
}

std::vector<std::string> ReportLongRunningMonitoredCS(uint32_t now) {
  Monitor& m = Monitor::Get();
  std::lock_guard<std::mutex> guard(m.mopslock);
  return m.BuildReportLocked(now);
}

bool SuspendMonitoredLockWatcher(bool suspend) {
  Monitor& m = Monitor::Get();
  std::lock_guard<std::mutex> guard(m.mopslock);
  // After the swap the parameter holds the previous state, which is what the caller gets back.
  std::swap(m.suspended, suspend);
  return suspend;
}

MonitoredLockReportSink SetMonitoredLockReportSink(MonitoredLockReportSink sink) {
  Monitor& m = Monitor::Get();
  std::lock_guard<std::mutex> guard(m.mopslock);
  std::swap(m.sink, sink);
  return sink;
}

}  // namespace kov::server
