// The report-schedule threads and the old-report deleter over a gateway and a
// schedule store of the test's own (the stored schedules belong to the
// report layers); the deleter over real files.

#include "server/controller/report_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/log/core_log.h"
#include "database/thread_state.h"
#include "platform/exception.h"
#include "support/temp_folder.h"

namespace kov::server {
namespace {

constexpr int32_t kAdminResId = 1;

// Logs on as anyone but "nobody"; a delegation succeeds for the resources
// in `delegable` and otherwise leaves the administrator's own resource.
class FakeGateway : public IKovUserGateway {
 public:
  explicit FakeGateway(std::set<int32_t> delegable) : delegable_(std::move(delegable)) {}
  void Connect(const std::string& user, const std::string&, const std::string&,
               int32_t delegation) override {
    if (user == "nobody") throw Exception("Unknown user nobody");
    user_ = user;
    resId_ = delegation > 0 && delegable_.count(delegation) ? delegation : kAdminResId;
    connected_ = true;
  }
  void CloseConnection() override { connected_ = false; }
  std::unique_ptr<database::CurrentSessionScope> MakeCurrent() override {
    return connected_ ? std::make_unique<database::CurrentSessionScope>(nullptr) : nullptr;
  }
  database::TQ3Database* Database() override { return nullptr; }
  int32_t GetResID() override { return resId_; }
  int32_t GetOriginatorID() override { return kAdminResId; }
  std::string GetResourceText(int32_t resId, const std::string& field) override {
    return field == "RES_USR_ID" ? std::to_string(resId + 100) : std::string();
  }
  bool HasDelegate(int32_t) override { return false; }
  void MinimiseMemory() override {}
  void SelectAllFrom(const std::string&, const std::vector<std::string>&) override {}

 private:
  std::set<int32_t> delegable_;
  std::string user_;
  int32_t resId_ = 0;
  bool connected_ = false;
};

// The stored schedules, shared by every thread's store; each run is
// recorded with the resource it ran as.
struct SharedStore {
  std::mutex mutex;
  std::vector<TRepScheduleEntry> rows;
  std::vector<int32_t> deleted;
  std::vector<std::pair<int32_t, int32_t>> runs;  // schedule id, resource run as
  std::vector<TRepScheduleSelection> runSelections;
  // When set, a run waits until `release` is set.
  bool block = false;
  bool release = false;
  bool entered = false;
  std::condition_variable cv;
};

class FakeStore : public IKovReportScheduleStore {
 public:
  explicit FakeStore(std::shared_ptr<SharedStore> shared) : s_(std::move(shared)) {}
  std::vector<std::unique_ptr<TRepScheduleEntry>> GetReportSchedules(
      core::TDateTime before) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    std::vector<std::unique_ptr<TRepScheduleEntry>> out;
    for (const TRepScheduleEntry& row : s_->rows)
      if (row.FEnabled && row.FNextDate < before)
        out.push_back(std::make_unique<TRepScheduleEntry>(row));
    return out;
  }
  void DeleteSchedule(int32_t id) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    std::erase_if(s_->rows, [&](const TRepScheduleEntry& r) { return r.fSavedID == id; });
    s_->deleted.push_back(id);
  }
  void UpdateReportSchedTime(const TRepScheduleEntry& schedule) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    for (TRepScheduleEntry& row : s_->rows)
      if (row.fSavedID == schedule.fSavedID) {
        row.FNextDate = schedule.FNextDate;
        row.FLastDate = schedule.FLastDate;
      }
  }
  void DisableSchedule(const TRepScheduleEntry& schedule) override {
    std::lock_guard<std::mutex> lock(s_->mutex);
    for (TRepScheduleEntry& row : s_->rows)
      if (row.fSavedID == schedule.fSavedID) row.FEnabled = false;
  }
  std::string GetRepFileName(const TRepScheduleEntry& schedule) override {
    return "report" + std::to_string(schedule.fSavedID) + ".xml";
  }
  void ExecuteReport(TRepScheduleEntry& schedule, IKovUserGateway& owner) override {
    std::unique_lock<std::mutex> lock(s_->mutex);
    s_->runs.emplace_back(schedule.fSavedID, owner.GetResID());
    s_->runSelections.push_back(schedule.FSelection);
    if (s_->block) {
      s_->entered = true;
      s_->cv.notify_all();
      s_->cv.wait(lock, [&] { return s_->release; });
    }
  }

 private:
  std::shared_ptr<SharedStore> s_;
};

// Installs the fake gateway and store factories; puts the previous back.
class FakeLayers {
 public:
  explicit FakeLayers(std::set<int32_t> delegable = {})
      : shared(std::make_shared<SharedStore>()) {
    previousGateway_ = SetUserGatewayFactory(
        [delegable](bool) { return std::make_unique<FakeGateway>(delegable); });
    previousStore_ = SetReportScheduleStoreFactory(
        [s = shared](IKovUserGateway&) { return std::make_unique<FakeStore>(s); });
  }
  ~FakeLayers() {
    SetUserGatewayFactory(std::move(previousGateway_));
    SetReportScheduleStoreFactory(std::move(previousStore_));
  }
  std::shared_ptr<SharedStore> shared;

 private:
  TUserGatewayFactory previousGateway_;
  TReportScheduleStoreFactory previousStore_;
};

TRepScheduleEntry Schedule(int32_t id, core::TDateTime next, const std::string& type,
                           int32_t interval, int32_t owner, bool enabled = true) {
  TRepScheduleEntry e;
  e.fSavedID = id;
  e.FName = "Schedule " + std::to_string(id);
  e.FNextDate = next;
  e.FIntType = type;
  e.FInterval = interval;
  e.FEnabled = enabled;
  e.FSelection.FUserId = owner;
  return e;
}

const core::TDateTime kNow = core::EncodeDate(2025, 3, 10) + core::EncodeTime(1, 30, 0, 0);

TEST(ReportSchedule, ClaimsOneDueScheduleAPassInStoreOrder) {
  FakeLayers layers({5, 6});
  layers.shared->rows = {
      Schedule(1, kNow + 0.01, "Days", 1, 5),         // not yet due
      Schedule(2, kNow - 0.5, "Days", 1, 5, false),   // disabled
      Schedule(3, kNow - 0.01, "Days", 1, 5),         // due first
      Schedule(4, kNow - 0.02, "Hours", 0, 6),        // due second
      Schedule(7, kNow, "Days", 1, 5),                // exactly now: not due (strictly later)
  };
  TReportSchedule thread({0, 6, "group", "Administrator", "pw"});
  thread.Connect("Administrator", "group");

  ASSERT_TRUE(thread.RunDueSchedule(kNow));
  ASSERT_TRUE(thread.RunDueSchedule(kNow));
  EXPECT_FALSE(thread.RunDueSchedule(kNow));

  SharedStore& s = *layers.shared;
  ASSERT_EQ(s.runs.size(), 2u);
  EXPECT_EQ(s.runs[0], std::make_pair(3, 5));  // run as its owner, not the administrator
  EXPECT_EQ(s.runs[1], std::make_pair(4, 6));
  // A daily schedule moves to tomorrow's midnight; an hourly one with
  // interval 0 to an hour from now.
  EXPECT_EQ(s.rows[2].FNextDate, std::floor(kNow) + 1.0);
  EXPECT_NEAR(s.rows[3].FNextDate, kNow + 1.0 / 24.0, 1e-9);
  EXPECT_EQ(s.rows[2].FLastDate, kNow);
  EXPECT_EQ(s.rows[0].FNextDate, kNow + 0.01);
  // The run sees its monitoring fields.
  EXPECT_EQ(s.runSelections[0].FMonitorReportName, "report3.xml");
  EXPECT_EQ(s.runSelections[0].FMonitorResId, 5);
  EXPECT_EQ(s.runSelections[0].FMonitorUsrId, 105);
  EXPECT_EQ(s.runSelections[0].FReportName, "Schedule 3");
}

TEST(ReportSchedule, OnceIsDeletedAndAnOwnerThatCannotBeActedForDoesNotRun) {
  FakeLayers layers({5});
  layers.shared->rows = {Schedule(1, kNow - 1, "Once", 1, 5), Schedule(2, kNow - 1, "Days", 1, 9),
                         Schedule(3, kNow - 1, "Days", 1, 0)};
  TReportSchedule thread({0, 6, "group", "Administrator", "pw"});
  thread.Connect("Administrator", "group");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(thread.RunDueSchedule(kNow)) << i;
  EXPECT_FALSE(thread.RunDueSchedule(kNow));
  SharedStore& s = *layers.shared;
  EXPECT_EQ(s.deleted, std::vector<int32_t>{1});
  // Resource 9 is not delegable and 3 has no owner: neither runs with the
  // administrator's rights instead; both still had their next run moved on.
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.runs[0], std::make_pair(1, 5));
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0].FNextDate, std::floor(kNow) + 1.0);
}

// A schedule whose next run cannot be computed (a month count past the
// calendar) is disabled, once, and the due schedules after it still run.
TEST(ReportSchedule, AScheduleWithNoNextRunIsDisabledAndTheRestRun) {
  FakeLayers layers({5});
  layers.shared->rows = {Schedule(1, kNow - 1, "Months", 2000000000, 5),
                         Schedule(2, kNow - 1, "Days", 1, 5)};
  TReportSchedule thread({0, 6, "group", "Administrator", "pw"});
  thread.Connect("Administrator", "group");
  EXPECT_TRUE(thread.RunDueSchedule(kNow));
  EXPECT_FALSE(thread.RunDueSchedule(kNow));
  SharedStore& s = *layers.shared;
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.runs[0], std::make_pair(2, 5));
  EXPECT_FALSE(s.rows[0].FEnabled);
  EXPECT_EQ(s.rows[0].FNextDate, kNow - 1);
}

TEST(ReportSchedule, TwoThreadsNeverClaimTheSameSchedule) {
  FakeLayers layers({5});
  for (int32_t id = 1; id <= 40; ++id) layers.shared->rows.push_back(Schedule(id, kNow - 1, "Days", 1, 5));
  TReportSchedule a({0, 6, "group", "Administrator", "pw"});
  TReportSchedule b({0, 6, "group", "Administrator", "pw"});
  a.Connect("Administrator", "group");
  b.Connect("Administrator", "group");
  auto drain = [](TReportSchedule& t) {
    while (t.RunDueSchedule(kNow)) {
    }
  };
  std::thread ta(drain, std::ref(a)), tb(drain, std::ref(b));
  ta.join();
  tb.join();
  std::map<int32_t, int> count;
  for (const auto& [id, res] : layers.shared->runs) ++count[id];
  EXPECT_EQ(count.size(), 40u);
  for (const auto& [id, n] : count) EXPECT_EQ(n, 1) << id;
}

TEST(ReportSchedule, ALogOnFailureRaisesAndTheThreadNeverRuns) {
  FakeLayers layers;
  TReportSchedule thread({0, 24, "group", "nobody", "pw"});
  EXPECT_THROW(thread.InitializeSchedule(10, "nobody", "group"), Exception);
  EXPECT_TRUE(thread.WaitFor(0));
  EXPECT_EQ(thread.PassesInWindow() + thread.PassesOutsideWindow(), 0);
}

// Waits (bounded) for a counter to reach a value, without timing anything.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 6000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

TEST(ReportSchedule, ThreadPassesByWindowAndStopsWhenAsked) {
  FakeLayers layers({5});
  struct Case {
    int32_t start, end;
    bool inside;
  };
  for (const Case& c : {Case{0, 24, true}, Case{3, 3, false}}) {
    TReportSchedule thread({c.start, c.end, "group", "Administrator", "pw"});
    // A long time-out: each pass after the first is ended by the stop.
    thread.InitializeSchedule(600000, "Administrator", "group");
    EXPECT_EQ(thread.LongTimeout(), 6000000);
    ASSERT_TRUE(Eventually([&] {
      return (c.inside ? thread.PassesInWindow() : thread.PassesOutsideWindow()) >= 1;
    }));
    thread.Terminate();
    EXPECT_TRUE(thread.WaitFor(60000));
    EXPECT_EQ(c.inside ? thread.PassesOutsideWindow() : thread.PassesInWindow(), 0);
  }
}

TEST(ReportSchedule, AStopDoesNotWaitForeverForARunningReport) {
  FakeLayers layers({5});
  std::shared_ptr<SharedStore> s = layers.shared;
  s->rows = {Schedule(1, core::LocalNow() - 1, "Days", 1, 5)};
  s->block = true;
  {
    TReportSchedule thread({0, 24, "group", "Administrator", "pw"});
    thread.InitializeSchedule(600000, "Administrator", "group");
    {
      std::unique_lock<std::mutex> lock(s->mutex);
      ASSERT_TRUE(s->cv.wait_for(lock, std::chrono::seconds(60), [&] { return s->entered; }));
    }
    thread.Terminate();
    EXPECT_FALSE(thread.WaitFor(0));
  }  // freed while the report runs: the thread keeps what it uses
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->release = true;
  }
  s->cv.notify_all();
  // The store outlives the thread through the shared pointer; the thread
  // ends by itself once released.
  EXPECT_TRUE(Eventually([&] { return s.use_count() == 3; }));
}

// ---- the deleter

void Age(const std::string& file, std::chrono::hours age) {
  test_support::TempFolder::Write(file, "x");
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

// Shutdown's wait: threads still running a report when the wait grows long
// are reported once, together, and then waited for until they have ended.
TEST(ReportSchedule, ShutdownWaitsForRunningReportsAfterSayingSo) {
  FakeLayers layers({5});
  std::shared_ptr<SharedStore> s = layers.shared;
  s->rows = {Schedule(1, core::LocalNow() - 1, "Days", 1, 5),
             Schedule(2, core::LocalNow() - 1, "Days", 1, 5)};
  s->block = true;
  TReportSchedule first({0, 24, "group", "Administrator", "pw"});
  TReportSchedule second({0, 24, "group", "Administrator", "pw"});
  first.InitializeSchedule(600000, "Administrator", "group");
  second.InitializeSchedule(600000, "Administrator", "group");
  {
    std::unique_lock<std::mutex> lock(s->mutex);
    ASSERT_TRUE(s->cv.wait_for(lock, std::chrono::seconds(60), [&] { return s->runs.size() == 2; }));
  }
  first.Terminate();
  second.Terminate();
  std::vector<size_t> told;
  WaitForThreadsToEnd({[&](int32_t ms) { return first.WaitFor(ms); },
                       [&](int32_t ms) { return second.WaitFor(ms); }},
                      10, [&](size_t running) {
                        told.push_back(running);
                        {
                          std::lock_guard<std::mutex> lock(s->mutex);
                          s->release = true;
                        }
                        s->cv.notify_all();
                      });
  EXPECT_EQ(told, std::vector<size_t>{2});
  EXPECT_TRUE(first.WaitFor(0));
  EXPECT_TRUE(second.WaitFor(0));
}

TEST(DelReportSchedule, DeletesOldFilesButKeepsProtectedNamesAndSubFolders) {
  test_support::TempFolder folder("delrep");
  std::filesystem::create_directories(folder.path() / "Files" / "Reports" / "sub");
  const std::string reports = folder / "Files/Reports/";
  Age(reports + "old.xlsx", std::chrono::hours(25));
  Age(reports + "young.xlsx", std::chrono::hours(23));
  Age(reports + "old.bat", std::chrono::hours(100));
  Age(reports + "old.txt.xlsx", std::chrono::hours(100));  // a substring test, not an extension
  Age(reports + "sub/old.xlsx", std::chrono::hours(100));

  TDelReportSchedule deleter;
  deleter.IntializeDelRep(3600000, folder.str() + "Files\\Reports\\");
  EXPECT_EQ(deleter.DeleteOldReports(core::LocalNow()), 1);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(reports))
    left.insert(std::filesystem::relative(entry.path(), reports).string());
  EXPECT_EQ(left, (std::set<std::string>{"young.xlsx", "old.bat", "old.txt.xlsx", "sub",
                                         "sub/old.xlsx"}));

  TDelReportSchedule missing;
  missing.IntializeDelRep(3600000, folder.str() + "NoSuchFolder/");
  EXPECT_EQ(missing.DeleteOldReports(core::LocalNow()), 0);
}

TEST(DelReportSchedule, FirstPassRunsAtStartAndTheThreadStops) {
  test_support::TempFolder folder("delrep_thread");
  Age(folder / "old.csv", std::chrono::hours(48));
  TDelReportSchedule deleter;
  deleter.IntializeDelRep(3600000, folder.str());
  deleter.Start();
  ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(folder / "old.csv"); }));
  deleter.Terminate();
  EXPECT_TRUE(deleter.WaitFor(60000));
  EXPECT_EQ(deleter.Passes(), 1);
}

}  // namespace
}  // namespace kov::server
