#pragma once

// The rules the report-schedule threads and the old-report deleter follow:
// the window of hours in which schedules run, a claimed schedule's next
// run, and which report files are old enough to delete.

#include <cstdint>
#include <string>

#include "core/time/date_time.h"

namespace kov::server {

// Whether schedules run in the whole hour `hour` (0-23): from RepStart up to,
// not including, RepEnd, across midnight when RepStart is greater; never when
// the two are equal.
bool InReportWindow(int32_t hour, int32_t repStart, int32_t repEnd);

// The next run of a schedule claimed at `now` by its interval type ("Minutes",
// "Hours", "Days", "Weeks", "Months"; an interval below 1 counts as 1): the
// minutes and hours from now, the days, weeks and months from today's
// midnight (a month's day past the end of the target month becomes its last
// day). Any other type ("Once" among them) keeps `current`.
core::TDateTime NextScheduleRun(const std::string& intervalType, int32_t interval,
                                core::TDateTime now, core::TDateTime current);

// `date` plus whole calendar months, the day kept or cut to the month's last.
core::TDateTime IncMonth(core::TDateTime date, int32_t months);

// Whether the deleter removes a report file of that name last written at
// `lastWrite`: older than 24 hours and its name holds none of ".exe", ".ini",
// ".bat", ".map", ".dll", ".txt", ".pem" (anywhere, letter case counting).
bool IsOldReportFile(const std::string& name, core::TDateTime lastWrite, core::TDateTime now);

}  // namespace kov::server
