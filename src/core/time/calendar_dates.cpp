/*
 * Date arithmetic on whole days; month steps go through a single running month count and end in
 * the clamping encoder.
 */
#include "core/time/calendar_dates.h"

#include <cmath>
#include <string>

#include "platform/convert_error.h"

namespace kov::core {

namespace {

int32_t DaysInMonth(int32_t year, int32_t month) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

TDateTime DateOf(TDateTime value) { return std::trunc(value); }

int32_t DayOfWeek(TDateTime value) {
  // Day 0 (30 December 1899) was a Saturday.
  int64_t day = static_cast<int64_t>(std::trunc(value));
  // The remainder is negative before day 0, and the added 13 lifts it above zero: day -1 gives 12
  // % 7 + 1 = 6, a Friday.
  return static_cast<int32_t>(((day % 7) + 7 + 6) % 7) + 1;
}

TDateTime SafeEncodeDate(int32_t year, int32_t month, int32_t day) {
  TDateTime result = 0;
  // The month is tested before DaysInMonth uses it as an index.
  if (month < 1 || month > 12 || year < 1 || year > 9999 || day < 1 ||
      !TryEncodeDate(year, month, std::min(day, DaysInMonth(year, month)), result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime GetDateafterNoMonths(TDateTime value, int32_t months) {
  DateParts parts = DecodeDateTime(DateOf(value));
  // 31 January 2023 plus 1 gives 24277, so year 2023 and month 2, with day 31 later cut to 28. The
  // 64-bit sum cannot overflow on a large step.
  int64_t index = static_cast<int64_t>(parts.year) * 12 + (parts.month - 1) + months;
  int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  int64_t month = index - year * 12 + 1;
  if (year < 1 || year > 9999) throw EConvertError("Invalid argument to date encode");
  return SafeEncodeDate(static_cast<int32_t>(year), static_cast<int32_t>(month), parts.day);
}

}  // namespace kov::core
