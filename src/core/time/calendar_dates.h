#pragma once

#include <cstdint>

#include "core/time/date_time.h"

// Calendar steps on dates: the date part, the day of the week, clamped dates
// and month arithmetic. The time of day is dropped by every function here.
namespace kov::core {

// The date of a date-time (its whole part).
TDateTime DateOf(TDateTime value);
// 1 = Sunday .. 7 = Saturday.
int32_t DayOfWeek(TDateTime value);
// The date (year, month, day) with the day limited to the month's length;
// raises EConvertError for a month outside 1..12 or a year outside 1..9999.
TDateTime SafeEncodeDate(int32_t year, int32_t month, int32_t day);
// Adds months to the month number, carrying whole years, keeps the day
// number and clamps it to the new month's length.
TDateTime GetDateafterNoMonths(TDateTime value, int32_t months);

}  // namespace kov::core
