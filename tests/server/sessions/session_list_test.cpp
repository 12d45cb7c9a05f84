// The session list: look-up and lock with the wait for a busy session, the
// refusal of a duplicate id, ending busy sessions, the time-out sweep; and
// the monitored lock's reports of long holds.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text/text_utils.h"
#include "platform/exception.h"
#include "server/sessions/iw_sessions.h"

namespace kov::server {
namespace {

TIWApplicationPtr MakeSession(const std::string& id, int32_t timeoutMinutes = 30) {
  return std::make_shared<TIWApplication>(id, timeoutMinutes);
}

class SessionList : public ::testing::TestWithParam<bool> {
 protected:
  SessionList() : list_(TIWSessionsSettings{GetParam(), false, false}) {}
  TIWApplicationPtr Added(const std::string& id, int32_t timeoutMinutes = 30) {
    TIWApplicationPtr s = MakeSession(id, timeoutMinutes);
    list_.AddSessionAndLock(s);
    s->Unlock();
    return s;
  }
  TIWSessions list_;
};

TEST_P(SessionList, FindsByIdWithoutRegardToCase) {
  TIWApplicationPtr s = Added("AbC");
  EXPECT_EQ(list_.LookupAndLock(""), nullptr);
  EXPECT_EQ(list_.LookupAndLock("zzz"), nullptr);
  TIWApplicationPtr found = list_.LookupAndLock("abc");
  ASSERT_EQ(found, s);
  found->Unlock();
  EXPECT_EQ(list_.LookUp("ABC"), s);
  EXPECT_TRUE(list_.IsValidSession(s.get()));
  list_.Remove(s);
  EXPECT_FALSE(list_.IsValidSession(s.get()));
  EXPECT_EQ(list_.Count(), 0u);
}

TEST_P(SessionList, RefusesASecondSessionWithTheSameId) {
  Added("one");
  TIWApplicationPtr twin = MakeSession("ONE");
  try {
    list_.AddSessionAndLock(twin);
    FAIL() << "a duplicate id was added";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "An internal error occurred in TIWSessions.AddSession.");
  }
  EXPECT_EQ(list_.Count(), 1u);
  EXPECT_TRUE(twin->TryLock());  // the refused session was not left locked
  twin->Unlock();
}

TEST_P(SessionList, AReleasedSessionIsHandedToTheWaitingRequestByTheRelease) {
  TIWApplicationPtr s = Added("busy");
  ASSERT_EQ(list_.LookupAndLock("busy"), s);  // this thread holds it
  auto waiter = std::async(std::launch::async, [&] {
    TIWApplicationPtr got = list_.LookupAndLock("busy");
    const bool mine = got == s;
    if (got) got->Unlock();  // a session is left by the thread that holds it
    return mine;
  });
  // Release while the waiter is in a wait, after it has polled once.
  const auto waiting = [&] {
    return list_.WaitsBegun() > list_.PollTimeouts() + list_.ReleaseWakeups();
  };
  while (list_.PollTimeouts() == 0 || !waiting()) std::this_thread::yield();
  const uint64_t timeoutsAtRelease = list_.PollTimeouts();
  s->Unlock();
  EXPECT_TRUE(waiter.get());
  // The release ended the wait: no whole poll interval ran out after it
  // (one that was just ending as the release came may be counted, on a
  // machine that stalls).
  EXPECT_EQ(list_.ReleaseWakeups() + (list_.PollTimeouts() - timeoutsAtRelease), 1u);
  EXPECT_LE(list_.PollTimeouts(), timeoutsAtRelease + 1);
}

TEST_P(SessionList, TerminateEndsAFreeSessionAndLeavesABusyOneListed) {
  Added("free");
  TIWApplicationPtr busy = Added("busy");
  ASSERT_TRUE(busy->TryLock());
  EXPECT_TRUE(list_.Terminate("free"));
  EXPECT_FALSE(list_.Terminate("free"));
  const bool ended = std::async(std::launch::async, [&] { return list_.Terminate("busy"); }).get();
  EXPECT_FALSE(ended);
  EXPECT_EQ(list_.LookUp("busy"), busy);
  busy->Unlock();
}

TEST_P(SessionList, SweepTakesExpiredAndTerminatedSessionsButNotBusyOnes) {
  const auto now = TIWApplication::Clock::now();
  TIWApplicationPtr fresh = Added("fresh", 30);
  TIWApplicationPtr old = Added("old", 30);
  old->SetLastAccess(now - std::chrono::minutes(31));
  TIWApplicationPtr ended = Added("ended", 30);
  ended->Terminate();
  TIWApplicationPtr busyOld = Added("busyOld", 30);
  busyOld->SetLastAccess(now - std::chrono::minutes(31));
  ASSERT_TRUE(busyOld->TryLock());
  std::vector<TIWApplicationPtr> expired;
  std::async(std::launch::async, [&] { list_.RemoveExpiredSessions(expired, now); }).get();
  ASSERT_EQ(expired.size(), 2u);
  EXPECT_EQ(list_.Count(), 2u);
  EXPECT_EQ(list_.LookUp("busyOld"), busyOld);
  busyOld->Unlock();
  expired.clear();
  list_.RemoveExpiredSessions(expired, now);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0], busyOld);
  EXPECT_EQ(list_.LookUp("fresh"), fresh);
}

TEST_P(SessionList, SweepComparesTimeOutsBeyondTheNanosecondRange) {
  // A time-out of more minutes than nanoseconds can count (about 153 million)
  // keeps a session; the longest one an int holds too.
  const auto now = TIWApplication::Clock::now();
  for (const int32_t minutes : {200000000, std::numeric_limits<int32_t>::max()}) {
    const std::string id = "long" + std::to_string(minutes);
    Added(id, minutes)->SetLastAccess(now - std::chrono::minutes(31));
  }
  TIWApplicationPtr old = Added("yearOld", 200000000);
  old->SetLastAccess(now - std::chrono::hours(24 * 365));
  std::vector<TIWApplicationPtr> expired;
  list_.RemoveExpiredSessions(expired, now);
  EXPECT_TRUE(expired.empty());
  EXPECT_EQ(list_.Count(), 3u);
}

// Session data whose freeing asks the list for its count from another
// thread, and waits (20 s at most) until `peers` of them are being freed at
// once and every such count has been answered.
struct SlowToFree : TIWSessionData {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::thread> probes;
    int32_t freeing = 0;
    int32_t mostAtOnce = 0;
    int32_t answered = 0;
    int32_t answeredWhileFreeing = 0;
  };
  SlowToFree(Shared& shared, TIWSessions& list, int32_t peers)
      : shared_(shared), list_(list), peers_(peers) {}
  ~SlowToFree() override {
    std::unique_lock<std::mutex> lock(shared_.mutex);
    shared_.probes.emplace_back([&shared = shared_, &list = list_] {
      list.Count();
      std::lock_guard<std::mutex> done(shared.mutex);
      ++shared.answered;
      shared.cv.notify_all();
    });
    shared_.mostAtOnce = std::max(shared_.mostAtOnce, ++shared_.freeing);
    shared_.cv.notify_all();
    if (shared_.cv.wait_for(lock, std::chrono::seconds(20), [&] {
          return shared_.freeing >= peers_ && shared_.answered >= shared_.freeing;
        }))
      ++shared_.answeredWhileFreeing;
  }
  Shared& shared_;
  TIWSessions& list_;
  int32_t peers_;
};

// Shutdown's clearing frees the sessions outside the list lock (the list
// answers meanwhile) and several at once.
TEST_P(SessionList, ClearFreesSessionsOutsideTheListLockAndSeveralAtOnce) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: freed one by one";
  SlowToFree::Shared shared;
  for (const char* id : {"A", "B"})
    Added(id)->SetData(std::make_unique<SlowToFree>(shared, list_, 2));
  list_.Clear();
  for (std::thread& probe : shared.probes) probe.join();
  EXPECT_EQ(list_.Count(), 0u);
  EXPECT_EQ(shared.mostAtOnce, 2);
  EXPECT_EQ(shared.answeredWhileFreeing, 2);
}

INSTANTIATE_TEST_SUITE_P(MonitoredOrPlainLock, SessionList, ::testing::Bool());

TEST(SessionListModes, LockDOSPreventionWaitsOutsideTheListLock) {
  TIWSessions list(TIWSessionsSettings{true, true, false});
  TIWApplicationPtr s = MakeSession("s");
  list.AddSessionAndLock(s);  // held by this thread
  std::atomic<bool> waiting{false};
  auto waiter = std::async(std::launch::async, [&] {
    waiting = true;
    TIWApplicationPtr got = list.LookupAndLock("s");
    const bool mine = got == s;
    if (got) got->Unlock();
    return mine;
  });
  while (!waiting) std::this_thread::yield();
  // While the waiter blocks on the session, the list stays usable.
  EXPECT_EQ(list.LookUp("s"), s);
  EXPECT_EQ(list.Count(), 1u);
  s->Unlock();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(list.PollTimeouts(), 0u);
}

TEST(SessionListModes, FreeSessionWithinLockEndsTheSession) {
  TIWSessions list(TIWSessionsSettings{false, false, true});
  std::weak_ptr<TIWApplication> watch;
  {
    TIWApplicationPtr s = MakeSession("x");
    watch = s;
    list.AddSessionAndLock(s);
    s->Unlock();
  }
  EXPECT_TRUE(list.Terminate("X"));
  EXPECT_TRUE(watch.expired());
}

// The one report a pass made, or "" when it made none.
std::string OnlyReport(uint32_t now) {
  const std::vector<std::string> reports = ReportLongRunningMonitoredCS(now);
  EXPECT_LE(reports.size(), 1u);
  return reports.empty() ? std::string() : reports.front();
}

TEST(MonitoredLock, ReportsEachKindOfLongHoldOncePerHold) {
  // The passes are made here, at chosen tick counts; the watcher waits.
  const bool wasSuspended = SuspendMonitoredLockWatcher(true);
  TMonitoringCS cs("TestLock");
  const uint32_t before = core::GetTickCount();
  std::string report;
  {
    TInfoCleaner a = PushInfoString("[ ENTRYPOINT: /x ]");
    TInfoCleaner b = PushInfoString("LookupAndLock");
    cs.Acquire();
  }
  cs.Acquire();  // re-entry keeps the hold's start
  cs.Release();
  EXPECT_EQ(OnlyReport(before + 50), "");
  report = OnlyReport(before + 5000);
  EXPECT_EQ(report.rfind("LongRunning: ", 0), 0u) << report;
  EXPECT_NE(report.find(" TestLock [ ENTRYPOINT: /x ].LookupAndLock \r\n #"), std::string::npos)
      << report;
  EXPECT_EQ(OnlyReport(before + 6000), "");
  report = OnlyReport(before + 70000);
  EXPECT_EQ(report.rfind("VERYLongRunning: ", 0), 0u) << report;
  EXPECT_EQ(OnlyReport(before + 80000), "");
  cs.Release();
  EXPECT_EQ(OnlyReport(before + 90000), "");
  // A new hold is reported again.
  cs.Acquire();
  EXPECT_EQ(OnlyReport(core::GetTickCount() + 5000).rfind("LongRunning: ", 0), 0u);
  cs.Release();
  EXPECT_EQ(ThreadInfoString(), "");
  SuspendMonitoredLockWatcher(wasSuspended);
}

TEST(MonitoredLock, APassReportsEveryLongHoldItFinds) {
  // Two locks past the threshold in one pass, and one past both thresholds
  // at its first pass: each report made is yielded, none overwritten.
  const bool wasSuspended = SuspendMonitoredLockWatcher(true);
  TMonitoringCS first("FirstLock");
  TMonitoringCS second("SecondLock");
  const uint32_t before = core::GetTickCount();
  first.Acquire();
  second.Acquire();
  std::vector<std::string> reports = ReportLongRunningMonitoredCS(before + 5000);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find(" FirstLock "), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find(" SecondLock "), std::string::npos) << reports[1];
  second.Release();
  first.Release();
  second.Acquire();
  reports = ReportLongRunningMonitoredCS(core::GetTickCount() + 70000);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].rfind("LongRunning: ", 0), 0u) << reports[0];
  EXPECT_EQ(reports[1].rfind("VERYLongRunning: ", 0), 0u) << reports[1];
  second.Release();
  SuspendMonitoredLockWatcher(wasSuspended);
}

TEST(MonitoredLock, TheWatcherLogsALongHoldOnce) {
  std::atomic<int> reports{0};
  std::promise<std::string> first;
  MonitoredLockReportSink previous = SetMonitoredLockReportSink([&](const std::string& text) {
    if (text.find(" WatchedLock ") == std::string::npos) return;
    if (reports++ == 0) first.set_value(text);
  });
  {
    TMonitoringCS cs("WatchedLock");
    cs.Acquire();
    const std::string text = first.get_future().get();  // the watcher's next pass
    EXPECT_EQ(text.rfind("LongRunning: ", 0), 0u);
    // Further passes while the same hold lasts add nothing.
    const int seen = reports;
    cs.Release();
    EXPECT_EQ(seen, 1);
  }
  SetMonitoredLockReportSink(previous);
  EXPECT_EQ(reports, 1);
}

TEST(MonitoredLock, StackTextForm) {
  void* frames[] = {reinterpret_cast<void*>(0x1234), nullptr, reinterpret_cast<void*>(0xABCDEF)};
  EXPECT_EQ(MonitoredStackText(frames, 3), "#0000000000001234\n\r#0000000000ABCDEF");
}

}  // namespace
}  // namespace kov::server
