#pragma once

// The report-schedule threads: each holds its own connection to the
// application server as the default administrator, wakes every time-out
// inside the configured window of hours, claims at most one due schedule
// per pass (moving its next run on, or deleting a one-off schedule) and runs
// it. The schedules live in the report layers' object store, which this
// layer reaches through IKovReportScheduleStore.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "server/controller/stoppable_thread.h"
#include "server/logon/user_gateway.h"

namespace kov::server {

struct TRepSelField {
  std::string FTableName;
  std::string FFieldName;
  std::string FTableDescription;
  std::string FFieldDescription;
};

// The saved report selection a schedule runs.
struct TRepScheduleSelection {
  int32_t FUserId = 0;  // the owner's resource
  std::vector<TRepSelField> FSelFields;
  std::string FMonitorReportName;
  int32_t FMonitorResId = 0;
  int32_t FMonitorUsrId = 0;
  std::string FReportName;
};

// One stored schedule. The report layers derive from it to keep what their
// run needs beside these fields.
class TRepScheduleEntry {
 public:
  virtual ~TRepScheduleEntry() = default;
  int32_t fSavedID = 0;
  std::string FName;
  core::TDateTime FNextDate = 0;
  core::TDateTime FLastDate = 0;
  int32_t FInterval = 0;
  std::string FIntType;
  bool FEnabled = false;
  TRepScheduleSelection FSelection;
};

// What the threads need of the report layers, over one thread's gateway.
// Used by that thread only.
class IKovReportScheduleStore {
 public:
  virtual ~IKovReportScheduleStore() = default;
  // The enabled schedules whose next run is before `before`, in store order.
  virtual std::vector<std::unique_ptr<TRepScheduleEntry>> GetReportSchedules(
      core::TDateTime before) = 0;
  virtual void DeleteSchedule(int32_t savedId) = 0;
  // Stores the schedule's changed dates.
  virtual void UpdateReportSchedTime(const TRepScheduleEntry& schedule) = 0;
  // Stores the schedule as disabled: its next run cannot be computed, so it
  // would otherwise stay due for ever.
  virtual void DisableSchedule(const TRepScheduleEntry& schedule) = 0;
  virtual std::string GetRepFileName(const TRepScheduleEntry& schedule) = 0;
  // Runs the schedule's report on the calling thread over `owner`, a
  // connection acting as the schedule's owner.
  virtual void ExecuteReport(TRepScheduleEntry& schedule, IKovUserGateway& owner) = 0;
};

// Makes the store of a thread over its (administrator's) gateway.
using TReportScheduleStoreFactory =
    std::function<std::unique_ptr<IKovReportScheduleStore>(IKovUserGateway& gateway)>;

// Start-up: the factory every thread uses; returns the one it replaces (so a
// test can put it back). Without one the threads run their passes and find
// nothing to run.
TReportScheduleStoreFactory SetReportScheduleStoreFactory(TReportScheduleStoreFactory factory);
bool HasReportScheduleStoreFactory();

// The settings a thread reads each pass.
struct TReportScheduleSettings {
  int32_t repStart = 0;
  int32_t repEnd = 6;
  std::string serverIP;
  std::string defaultAdmin = "Administrator";
  // The default administrator's password for the portal's own connections.
  std::string servicePassword;
};

// Waits for threads already asked to end, each given by its WaitFor: first
// all together up to `lateAfterMs` (one deadline for all), then, after
// `late` is told how many still run, until every one has ended, so none
// outlives what it uses.
void WaitForThreadsToEnd(const std::vector<std::function<bool(int32_t)>>& waits,
                         int32_t lateAfterMs, const std::function<void(size_t)>& late);

// One report-schedule thread. Created idle; InitializeSchedule logs on and
// starts it; Terminate and WaitFor end it. Terminate and WaitFor may be
// called from any thread; the rest from the owner's.
class TReportSchedule {
 public:
  explicit TReportSchedule(TReportScheduleSettings settings);
  // Ends the thread when it ends at once; a report still running is left to
  // finish alone, keeping its gateway until then.
  ~TReportSchedule();
  TReportSchedule(const TReportSchedule&) = delete;
  TReportSchedule& operator=(const TReportSchedule&) = delete;

  // Logs on as lLogon with the service password (no delegation) and starts the
  // thread with lTime ms between passes (ten times that outside the window).
  // Raises when the log-on fails; the thread then never starts.
  void InitializeSchedule(int32_t lTime, const std::string& lLogon, const std::string& lServerIP);
  // Logs on without starting the thread (InitializeSchedule's first half).
  void Connect(const std::string& lLogon, const std::string& lServerIP);
  // Asks the thread to end and wakes it.
  void Terminate();
  // Waits up to `ms` for the thread to end; true when it has (or never ran).
  bool WaitFor(int32_t ms);

  // One claim at `now`: reads the schedules, claims the first due one,
  // stores its next run (or deletes a one-off) and runs it as its owner.
  // True when one was claimed. Errors are logged with the schedule's id and
  // name and not raised. The thread calls it every pass inside the window;
  // others may call it only after Connect and while the thread does not run
  // (the gateway serves one thread at a time).
  bool RunDueSchedule(core::TDateTime now);

  int32_t Timeout() const;
  int32_t LongTimeout() const;
  // Passes made inside and outside the window so far.
  int64_t PassesInWindow() const;
  int64_t PassesOutsideWindow() const;

  struct Worker;

 private:
  std::shared_ptr<Worker> worker_;
  TStoppableThread thread_;
};

// The old-report deleter: every time-out it deletes the report output files
// older than a day (IsOldReportFile) from one folder, not its sub-folders.
// Thread-safety as TReportSchedule.
class TDelReportSchedule {
 public:
  TDelReportSchedule();
  ~TDelReportSchedule();
  TDelReportSchedule(const TDelReportSchedule&) = delete;
  TDelReportSchedule& operator=(const TDelReportSchedule&) = delete;

  // Stores the time-out and the folder ("\\" counts as "/"); Start runs it,
  // the first pass at once.
  void IntializeDelRep(int32_t lTimeout, const std::string& lRepDir);
  void Start();
  void Terminate();
  bool WaitFor(int32_t ms);

  // One pass at `now`: the number of files deleted. An entry that cannot be
  // read or deleted is skipped; a missing folder deletes nothing.
  int32_t DeleteOldReports(core::TDateTime now);
  int64_t Passes() const;

  struct Worker;

 private:
  std::shared_ptr<Worker> worker_;
  TStoppableThread thread_;
};

}  // namespace kov::server
