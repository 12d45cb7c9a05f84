/*
 * Decides by plain arithmetic on times and names, with no state and no clock of its own: callers
 * pass in the current time. Times are days as a double, so whole days are whole numbers.
 */
#include "server/controller/report_schedule_rules.h"

#include <algorithm>
#include <cmath>

#include "core/time/calendar_dates.h"

namespace kov::server {

namespace {

constexpr double kMinutesPerDay = 24.0 * 60.0;

}  // namespace

bool InReportWindow(int32_t hour, int32_t repStart, int32_t repEnd) {
  // With 0 to 6, hour 5 is inside and 6 is not.
  if (repStart < repEnd) return repStart <= hour && hour < repEnd;
  // With 22 to 6, hours 23 and 5 are inside and 12 is not.
  if (repStart > repEnd) return hour >= repStart || hour < repEnd;
  return false;
}

core::TDateTime IncMonth(core::TDateTime date, int32_t months) {
  // The calendar step drops the time of day; it is put back.
  return core::GetDateafterNoMonths(date, months) + (date - core::DateOf(date));
}

core::TDateTime NextScheduleRun(const std::string& intervalType, int32_t interval,
                                core::TDateTime now, core::TDateTime current) {
  const int32_t n = std::max(interval, 1);
  const core::TDateTime today = std::floor(now);
  // The divisor is a double, so 30 minutes gives 30 / 1440, about 0.0208 of a day.
  if (intervalType == "Minutes") return now + n / kMinutesPerDay;
  if (intervalType == "Hours") return now + n / 24.0;
  if (intervalType == "Days") return today + n;
  if (intervalType == "Weeks") return today + 7.0 * n;
  if (intervalType == "Months") return IncMonth(today, n);
  return current;
}

bool IsOldReportFile(const std::string& name, core::TDateTime lastWrite, core::TDateTime now) {
  for (const char* kept : {".exe", ".ini", ".bat", ".map", ".dll", ".txt", ".pem"})
    if (name.find(kept) != std::string::npos) return false;
  // A file exactly 24 hours old is kept.
  return lastWrite + 1.0 < now;
}

}  // namespace kov::server
