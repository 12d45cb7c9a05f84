/*
 * Runs due stored reports and deletes old report output on background threads. Each thread shares
 * a Worker with its owning object, so the state lasts until both have let go. A report pass goes
 * from Execute, which checks the hour, to RunDueSchedule, which claims one schedule under a
 * process-wide lock as the administrator and then runs it, outside the lock, over a second
 * connection acting as the owner. Connect has to succeed before the report thread starts, and the
 * deleter needs its folder set before Start.
 */
#include "server/controller/report_schedule.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/log/core_log.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "server/controller/report_schedule_rules.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"

namespace kov::server {

namespace {

// A function-local static is built at first use, so the factory can be set during another file's
// static initialisation whatever the order.
std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

TReportScheduleStoreFactory& Factory() {
  static TReportScheduleStoreFactory factory;
  return factory;
}

// Serialises, across all report-schedule threads, reading the schedules and
// storing the claimed one's next run, so no two threads claim one schedule.
std::recursive_mutex& FCriticalSection() {
  static std::recursive_mutex lock;
  return lock;
}

int32_t HourOf(core::TDateTime now) { return core::DecodeDateTime(now).hour; }

// Names a schedule in log lines, for example: report schedule 7 "Weekly".
std::string ScheduleLabel(const TRepScheduleEntry& schedule) {
  return "report schedule " + std::to_string(schedule.fSavedID) + " \"" + schedule.FName + "\"";
}

// The table's and fields' descriptions of the selection, as the run shows
// them, from the administrator's schema.
void DescribeSelection(IKovUserGateway& gateway, TRepScheduleSelection& selection) {
  database::TQ3Database* db = gateway.Database();
  // Without a database, or for a table or field the schema lacks, the descriptions stay as they
  // were and the run still goes ahead.
  if (db == nullptr) return;
  for (TRepSelField& field : selection.FSelFields) {
    schema::TTableInfo* table = db->GetSchemaTableInfo(field.FTableName);
    if (table == nullptr) continue;
    field.FTableDescription = table->TableDescription();
    if (schema::TFieldInfo* info = table->GetFieldOrFunctionField(field.FFieldName))
      field.FFieldDescription = info->GetFieldDescription();
  }
}

}  // namespace

TReportScheduleStoreFactory SetReportScheduleStoreFactory(TReportScheduleStoreFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  // The swap leaves the former factory in the parameter, which is returned. A thread that has
  // already made its store keeps it.
  std::swap(Factory(), factory);
  return factory;
}

bool HasReportScheduleStoreFactory() {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  return static_cast<bool>(Factory());
}

// Everything the thread uses, kept alive by the thread while it runs.
struct TReportSchedule::Worker {
  TReportScheduleSettings settings;
  // The time-outs and pass counts are atomic because the owner may read them while the thread
  // runs.
  std::atomic<int32_t> FTimeout{10000};
  std::atomic<int32_t> FLongTimeout{100000};
  // Declared before store, which is made over this gateway, so that store is destroyed first.
  std::unique_ptr<IKovUserGateway> FDbData;
  std::unique_ptr<IKovReportScheduleStore> store;
  std::atomic<int64_t> passesIn{0};
  std::atomic<int64_t> passesOut{0};

  IKovReportScheduleStore* Store() {
    // The store is made once and kept. While no factory is set it stays empty, so a factory set
    // later is picked up on a later pass.
    if (!store) {
      TReportScheduleStoreFactory factory;
      {
        // The factory is copied under the lock and called after it is released, so making a store
        // does not block the other threads.
        std::lock_guard<std::mutex> lock(FactoryMutex());
        factory = Factory();
      }
      if (factory && FDbData) store = factory(*FDbData);
    }
    return store.get();
  }

  void Execute(TStoppableThread::Control& control) {
    while (!control.Terminated()) {
      const core::TDateTime now = core::LocalNow();
      // The window is tested on every pass, so a report begun inside it may finish after it
      // closes.
      if (!InReportWindow(HourOf(now), settings.repStart, settings.repEnd)) {
        ++passesOut;
        control.Wait(FLongTimeout);
        continue;
      }
      ++passesIn;
      RunDueSchedule(now);
      if (!control.Terminated()) control.Wait(FTimeout);
    }
  }

  bool RunDueSchedule(core::TDateTime now) {
    IKovReportScheduleStore* s = Store();
    if (s == nullptr) return false;
    std::unique_ptr<TRepScheduleEntry> claimed;
    try {
      claimed = ClaimDueSchedule(*s, now);
    } catch (const std::exception& e) {
      // A failed claim ends only this pass; the thread waits and tries again.
      LogErrorLine(std::string("Error reading the report schedules: ") + e.what());
      return false;
    }
    if (!claimed) return false;
    try {
      RunClaimed(*s, *claimed);
    } catch (const std::exception& e) {
      // A failed run is still reported as true, because the schedule was claimed and its next run
      // already stored.
      LogErrorLine("Error running " + ScheduleLabel(*claimed) + ": " + e.what());
    }
    return true;
  }

  std::unique_ptr<TRepScheduleEntry> ClaimDueSchedule(IKovReportScheduleStore& s,
                                                      core::TDateTime now) {
    // Held for the claim only, so a long report on one thread does not stop the others from
    // claiming.
    std::lock_guard<std::recursive_mutex> lock(FCriticalSection());
    std::unique_ptr<database::CurrentSessionScope> current = FDbData->MakeCurrent();
    if (!current) throw Exception("The report-schedule connection is closed");
    // Asks for everything due before the coming midnight; the loop then compares exact times. At
    // 100.5 it asks for runs before 101: one set for 100.25 is claimed, one for 100.75 is passed
    // over.
    std::vector<std::unique_ptr<TRepScheduleEntry>> schedules =
        s.GetReportSchedules(std::floor(now) + 1.0);
    for (std::unique_ptr<TRepScheduleEntry>& schedule : schedules) {
      if (!schedule->FEnabled || !(now > schedule->FNextDate)) continue;
      try {
        core::TDateTime next = 0;
        try {
          next = NextScheduleRun(schedule->FIntType, schedule->FInterval, now, schedule->FNextDate);
        } catch (const std::exception& e) {
          // Said once: the schedule is disabled and the pass goes on with the
          // schedules after it.
          schedule->FEnabled = false;
          // Stored before it is logged. If storing fails, the outer handler ends the whole pass
          // with a claim error.
          s.DisableSchedule(*schedule);
          LogErrorLine("Disabled " + ScheduleLabel(*schedule) +
                       ": its next run cannot be computed: " + e.what());
          continue;
        }
        // The new dates are stored, or the one-off deleted, before the report runs, so that no
        // other thread finds it due and a failed run is not repeated on the next pass.
        schedule->FNextDate = next;
        schedule->FLastDate = now;
        if (schedule->FIntType == "Once")
          s.DeleteSchedule(schedule->fSavedID);
        else
          s.UpdateReportSchedTime(*schedule);
        // Done while the administrator's session is current, since RunClaimed later works over the
        // owner's connection.
        DescribeSelection(*FDbData, schedule->FSelection);
      } catch (const std::exception& e) {
        throw Exception("Error claiming " + ScheduleLabel(*schedule) + ": " + e.what());
      }
      // The element is a reference into the vector, so it has to be moved out explicitly.
      // Returning here limits a pass to one schedule.
      return std::move(schedule);
    }
    return nullptr;
  }

  // The report runs with its owner's rights: over a connection of the
  // administrator acting as the owner, never the administrator's own.
  void RunClaimed(IKovReportScheduleStore& s, TRepScheduleEntry& schedule) {
    TRepScheduleSelection& selection = schedule.FSelection;
    const int32_t owner = selection.FUserId;
    {
      // The administrator's session is current only within this block, so it has ended before the
      // owner's is made current.
      std::unique_ptr<database::CurrentSessionScope> current = FDbData->MakeCurrent();
      selection.FMonitorReportName = s.GetRepFileName(schedule);
      selection.FMonitorResId = owner;
      const std::string usrId = FDbData->GetResourceText(owner, "RES_USR_ID");
      // An empty text gives 0; text that is not a number throws, and RunDueSchedule logs it as a
      // failed run.
      selection.FMonitorUsrId = usrId.empty() ? 0 : std::stoi(usrId);
      selection.FReportName = schedule.FName;
    }
    // Connect takes -1 to mean no delegation, so a missing owner must not reach it: the report
    // would run with the administrator's own rights.
    if (owner <= 0) throw Exception("the schedule has no owner");
    std::unique_ptr<IKovUserGateway> asOwner = CreateUserGateway(false);
    asOwner->Connect(settings.defaultAdmin, settings.servicePassword, settings.serverIP, owner);
    std::unique_ptr<database::CurrentSessionScope> current = asOwner->MakeCurrent();
    // Checks who the connection really acts for before any report data is read through it.
    if (!current || asOwner->GetResID() != owner)
      throw Exception("the connection may not act for its owner (resource " +
                      std::to_string(owner) + ")");
    s.ExecuteReport(schedule, *asOwner);
    // The session scope ends before its connection closes. If the report throws, the order of
    // declaration likewise ends the scope before the gateway is destroyed.
    current.reset();
    asOwner->CloseConnection();
  }
};

void WaitForThreadsToEnd(const std::vector<std::function<bool(int32_t)>>& waits,
                         int32_t lateAfterMs, const std::function<void(size_t)>& late) {
  using Clock = std::chrono::steady_clock;
  // One deadline is shared by all. With 5000 ms, if the first wait takes 3000, the second gets at
  // most 2000; once the deadline has passed, the rest are only polled with 0.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(lateAfterMs);
  std::vector<const std::function<bool(int32_t)>*> running;
  for (const std::function<bool(int32_t)>& wait : waits) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!wait(static_cast<int32_t>(std::max<int64_t>(0, left.count())))) running.push_back(&wait);
  }
  if (running.empty()) return;
  if (late) late(running.size());
  // Waits in slices of a second with no upper limit, so this returns only when every thread has
  // ended.
  for (const std::function<bool(int32_t)>* wait : running)
    while (!(*wait)(1000)) {
    }
}

TReportSchedule::TReportSchedule(TReportScheduleSettings settings)
    : worker_(std::make_shared<Worker>()) {
  worker_->settings = std::move(settings);
}

// thread_ is declared last and so destroyed first; a thread still running holds its own share of
// the Worker.
TReportSchedule::~TReportSchedule() = default;

void TReportSchedule::Connect(const std::string& lLogon, const std::string& lServerIP) {
  std::unique_ptr<IKovUserGateway> gateway = CreateUserGateway(false);
  // The gateway is stored only after the log-on succeeds, so a failure leaves the Worker as it
  // was. These fields have no lock, so call this only while the thread is not running.
  gateway->Connect(lLogon, worker_->settings.servicePassword, lServerIP, -1);
  worker_->settings.serverIP = lServerIP;
  worker_->FDbData = std::move(gateway);
}

void TReportSchedule::InitializeSchedule(int32_t lTime, const std::string& lLogon,
                                         const std::string& lServerIP) {
  worker_->FTimeout = lTime;
  // A time-out of 10000 ms gives 100000 ms outside the window.
  worker_->FLongTimeout = lTime * 10;
  Connect(lLogon, lServerIP);
  // The lambda holds the Worker and not this object, so the object may be destroyed while a report
  // is still running.
  thread_.Start([worker = worker_](TStoppableThread::Control& control) {
    worker->Execute(control);
    // The connection is closed on this thread, which made it current last.
    if (worker->FDbData) worker->FDbData->CloseConnection();
  });
}

void TReportSchedule::Terminate() { thread_.Terminate(); }
bool TReportSchedule::WaitFor(int32_t ms) { return thread_.WaitFor(ms); }
bool TReportSchedule::RunDueSchedule(core::TDateTime now) {
  return worker_->FDbData ? worker_->RunDueSchedule(now) : false;
}
int32_t TReportSchedule::Timeout() const { return worker_->FTimeout; }
int32_t TReportSchedule::LongTimeout() const { return worker_->FLongTimeout; }
int64_t TReportSchedule::PassesInWindow() const { return worker_->passesIn; }
int64_t TReportSchedule::PassesOutsideWindow() const { return worker_->passesOut; }

// ---- the old-report deleter

struct TDelReportSchedule::Worker {
  // The thread reads this string without a lock, so it is set before Start.
  std::string FRepOutDir;
  std::atomic<int32_t> FTimeOut{3600000};
  std::atomic<int64_t> passes{0};

  int32_t DeleteOldReports(core::TDateTime now) const {
    namespace fs = std::filesystem;
    std::string dir = FRepOutDir;
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    while (!dir.empty() && dir.front() == ' ') dir.erase(0, 1);
    // A blank setting deletes nothing; it must not fall through to the current folder.
    if (dir.empty()) return 0;
    // The folder part of the setting: up to its last separator.
    const size_t slash = dir.find_last_of('/');
    // "Files/Reports/" gives that folder, but "Files/Reports" gives "Files/", so the setting needs
    // its closing separator. A bare name gives the current folder.
    const fs::path folder = slash == std::string::npos ? fs::path(".") : fs::path(dir.substr(0, slash + 1));
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    // The local time's offset from UTC, so file times compare with `now`.
    const auto sysNow = std::chrono::system_clock::now();
    // 25569 is the day number of 1970-01-01 in the TDateTime count, which turns days since the
    // Unix epoch into that scale.
    const double utcNowDays =
        std::chrono::duration<double, std::ratio<86400>>(sysNow.time_since_epoch()).count() +
        25569.0;
    // Two hours ahead of UTC gives about 0.083. The same offset is added to every file time, so a
    // file written 30 hours ago comes out as now - 1.25, even across a clock change.
    const double offset = now - utcNowDays;
    int32_t deleted = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      // Each entry has its own error code, apart from ec, so one unreadable file does not end the
      // listing.
      std::error_code entryEc;
      if (!entry.is_regular_file(entryEc) || entryEc) continue;
      const auto written = entry.last_write_time(entryEc);
      if (entryEc) continue;
      const auto sys = std::chrono::file_clock::to_sys(written);
      const double writtenDays =
          std::chrono::duration<double, std::ratio<86400>>(sys.time_since_epoch()).count() +
          25569.0 + offset;
      if (!IsOldReportFile(entry.path().filename().string(), writtenDays, now)) continue;
      // remove returns false when the file is already gone, so only files deleted by this pass are
      // counted.
      if (fs::remove(entry.path(), entryEc) && !entryEc) ++deleted;
    }
    return deleted;
  }

  void Execute(TStoppableThread::Control& control) {
    while (!control.Terminated()) {
      ++passes;
      DeleteOldReports(core::LocalNow());
      if (!control.Terminated()) control.Wait(FTimeOut);
    }
  }
};

TDelReportSchedule::TDelReportSchedule() : worker_(std::make_shared<Worker>()) {}
TDelReportSchedule::~TDelReportSchedule() = default;

void TDelReportSchedule::IntializeDelRep(int32_t lTimeout, const std::string& lRepDir) {
  worker_->FTimeOut = lTimeout;
  std::string dir = lRepDir;
  // DeleteOldReports looks only for "/" when it cuts out the folder.
  for (char& c : dir)
    if (c == '\\') c = '/';
  worker_->FRepOutDir = dir;
}

void TDelReportSchedule::Start() {
  thread_.Start([worker = worker_](TStoppableThread::Control& control) { worker->Execute(control); });
}

void TDelReportSchedule::Terminate() { thread_.Terminate(); }
bool TDelReportSchedule::WaitFor(int32_t ms) { return thread_.WaitFor(ms); }
int32_t TDelReportSchedule::DeleteOldReports(core::TDateTime now) {
  return worker_->DeleteOldReports(now);
}
int64_t TDelReportSchedule::Passes() const { return worker_->passes; }

}  // namespace kov::server
