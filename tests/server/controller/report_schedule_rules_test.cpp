/*
 * Checks the pure rules behind report schedules: whether an hour lies in the run window, when a
 * schedule runs next, and which report files are old enough to delete. The current time is passed
 * in, so no result depends on the clock.
 */
#include "server/controller/report_schedule_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace kov::server {
namespace {

// The start hour is included and the end hour is not. A start later than the end wraps past
// midnight, so 22 to 4 runs at 22, 23 and 0 to 3. Equal hours never run, so a full day has to be
// written as 0 to 24.
TEST(InReportWindow, HourWindows) {
  struct Case {
    int32_t start, end;
    std::string runs;  // one letter per hour 0..23: R runs, . waits
  };
  const Case cases[] = {
      {0, 6, "RRRRRR.................."},
      {22, 4, "RRRR..................RR"},
      {5, 5, "........................"},
      {0, 0, "........................"},
      {23, 0, ".......................R"},
      {0, 24, "RRRRRRRRRRRRRRRRRRRRRRRR"},
  };
  for (const Case& c : cases) {
    std::string got;
    for (int32_t hour = 0; hour < 24; ++hour) got += InReportWindow(hour, c.start, c.end) ? 'R' : '.';
    EXPECT_EQ(got, c.runs) << c.start << "-" << c.end;
  }
}

TEST(NextScheduleRun, ByIntervalTypeAcrossMonths) {
  const core::TDateTime at0130 = core::EncodeDate(2025, 1, 31) + core::EncodeTime(1, 30, 0, 0);
  // Returned unchanged for types without a next run of their own, "Once" and the misspelt "days".
  const core::TDateTime kept = core::EncodeDate(2000, 1, 1);
  struct Case {
    std::string type;
    int32_t interval;
    core::TDateTime now;
    std::string next;
  };
  // Minutes and hours count from the current time, longer units from midnight. Thirteen months
  // after 18:00 on 15 December 2024 is therefore 15 January 2026 without a time.
  const Case cases[] = {
      {"Minutes", 30, at0130, "2025-01-31 02:00:00"},
      {"Hours", 0, at0130, "2025-01-31 02:30:00"},  // an interval below 1 counts as 1
      {"Days", 1, at0130, "2025-02-01"},             // from today's midnight
      {"Weeks", 2, at0130, "2025-02-14"},
      {"Months", 1, at0130, "2025-02-28"},  // 31 January + 1 month: the month's last day
      {"Months", 1, core::EncodeDate(2024, 1, 31), "2024-02-29"},
      {"Months", 13, core::EncodeDate(2024, 12, 15) + 0.75, "2026-01-15"},
      {"Months", -1, core::EncodeDate(2025, 3, 31), "2025-04-30"},  // -1 counts as 1
      {"Once", 1, at0130, "2000-01-01"},
      {"days", 1, at0130, "2000-01-01"},  // types are compared exactly
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::DateTimeToText(NextScheduleRun(c.type, c.interval, c.now, kept)), c.next)
        << c.type << " " << c.interval;
}

TEST(IsOldReportFile, AgeAndKeptNames) {
  const core::TDateTime now = core::EncodeDate(2025, 6, 10) + 0.5;
  // 25 and 23 hours lie on either side of the age limit.
  const core::TDateTime old = now - 25.0 / 24.0;
  const core::TDateTime young = now - 23.0 / 24.0;
  EXPECT_TRUE(IsOldReportFile("report.xlsx", old, now));
  EXPECT_FALSE(IsOldReportFile("report.xlsx", young, now));
  EXPECT_FALSE(IsOldReportFile("run.bat", old, now));
  EXPECT_FALSE(IsOldReportFile("notes.txt.xlsx", old, now));  // a substring test
  EXPECT_TRUE(IsOldReportFile("RUN.BAT", old, now));          // letter case counts
}

}  // namespace
}  // namespace kov::server
