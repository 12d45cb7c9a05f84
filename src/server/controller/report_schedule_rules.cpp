#include "server/controller/report_schedule_rules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kov::server {

namespace {

constexpr double kMinutesPerDay = 24.0 * 60.0;

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[static_cast<size_t>(month - 1)];
}

}  // namespace

bool InReportWindow(int32_t hour, int32_t repStart, int32_t repEnd) {
  if (repStart < repEnd) return repStart <= hour && hour < repEnd;
  if (repStart > repEnd) return hour >= repStart || hour < repEnd;
  return false;
}

core::TDateTime IncMonth(core::TDateTime date, int32_t months) {
  const core::DateParts p = core::DecodeDateTime(date);
  const int total = p.year * 12 + (p.month - 1) + months;
  const int year = total / 12;
  const int month = total % 12 + 1;
  const int day = std::min(p.day, DaysInMonth(year, month));
  return core::EncodeDate(year, month, day) + (date - std::floor(date));
}

core::TDateTime NextScheduleRun(const std::string& intervalType, int32_t interval,
                                core::TDateTime now, core::TDateTime current) {
  const int32_t n = std::max(interval, 1);
  const core::TDateTime today = std::floor(now);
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
  return lastWrite + 1.0 < now;
}

}  // namespace kov::server
