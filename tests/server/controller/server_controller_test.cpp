// The server controller's timer of old report runs, over a report run
// queue of the test's own (the queue belongs to the report layers).

#include "server/controller/server_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/exception.h"
#include "server/settings/run_reports.h"
#include "server/settings/server_globals.h"
#include "server/web/web_server.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace {

// Counts the deletions asked for; every one after the first fails.
class CountingRunReports : public IKovRunReports {
 public:
  explicit CountingRunReports(int32_t maxConc) : maxConc_(maxConc) {}
  void DeleteOldReports() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++calls_;
    changed_.notify_all();
    if (calls_ > 1) throw Exception("the queue is busy");
  }
  // Waits (at most a generous minute) for `count` calls.
  bool WaitForCalls(int32_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return calls_ >= count; });
  }
  int32_t Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  const int32_t maxConc_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int32_t calls_ = 0;
};

class RunReportsFactoryScope {
 public:
  RunReportsFactoryScope()
      : previous_(SetRunReportsFactory(
            [](int32_t maxConc) { return std::make_unique<CountingRunReports>(maxConc); })) {}
  ~RunReportsFactoryScope() { SetRunReportsFactory(std::move(previous_)); }

 private:
  TRunReportsFactory previous_;
};

// The settings object makes the queue with [Reports] MaxConcReports; the
// controller's timer then asks it again and again, also after failures, and
// stops at shutdown.
TEST(DelReportsTimer, DeletesOldRunsUntilShutdownAndOutlivesFailures) {
  RunReportsFactoryScope factory;
  test_support::TempFolder program("ctltimer");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(),
                                  "[Reports]\nMaxConcReports=3\n");
  TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_TRUE(globals.FSuccessFullStartup) << globals.StartupError();
  auto* queue = dynamic_cast<CountingRunReports*>(globals.FRunReports.get());
  ASSERT_NE(queue, nullptr);
  EXPECT_EQ(queue->maxConc_, 3);
  TKovWebServer web(WebServerConfigFromSettings(globals));
  TIWServerController controller(globals, web);
  controller.SetDelReportsTimerMs(1);
  controller.Start();
  EXPECT_TRUE(queue->WaitForCalls(3)) << "the timer goes on after a failed deletion";
  controller.Shutdown();
  const int32_t calls = queue->Calls();
  // The timer has ended: a handler run by hand is the only further call.
  controller.DelReportsTimerTimer();
  EXPECT_EQ(queue->Calls(), calls + 1);
}

// Without a queue the handler does nothing, and raises nothing.
TEST(DelReportsTimer, WithoutAQueueDoesNothing) {
  test_support::TempFolder program("ctltimer0");
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(), "");
  TKovServerGlobals globals(program.str(), nullptr, false);
  EXPECT_EQ(globals.FRunReports, nullptr);
  TKovWebServer web(WebServerConfigFromSettings(globals));
  TIWServerController controller(globals, web);
  EXPECT_NO_THROW(controller.DelReportsTimerTimer());
}

}  // namespace
}  // namespace kov::server
