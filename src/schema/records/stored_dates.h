#pragma once

// The dates a record block can hold. A date outside 0001-01-01 to
// 9999-12-31 (or not a number) has no stored form: converting it
// (DateTimeToTimeStampMSecs, DateTimeToDateDays, DateTimeToTimeMSecs) raises
// EConvertError, and a stored time stamp outside that range reads as NaN (no
// date, written as null). The commonest conversions are inline: every date
// of every row a server sends or a client reads goes through them.

#include <cstdint>
#include <limits>

#include "core/time/date_time.h"

namespace kov::schema {

inline constexpr int64_t kTimeStampMSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
inline constexpr int64_t kTimeStampDateDelta = 693594;
// The dates a time stamp holds, as day and fraction numbers: from day 0
// (the all-zero stamp, the day before 0001-01-01) to 9999-12-31.
inline constexpr double kFirstStorableDate = -static_cast<double>(kTimeStampDateDelta);
inline constexpr double kPastLastStorableDate = 2958466.0;

inline bool IsStorableDate(core::TDateTime value) {
  return value >= kFirstStorableDate && value < kPastLastStorableDate;
}

// The 8-byte value an ftTimeStamp column stores: milliseconds from the
// start of 0001-01-01 counted as day 1 (1899-12-30 is day 693594).
// Most date columns hold whole days, whose stamp is the day number's
// milliseconds (an integer below 2^53, so the same double); any other
// date goes out of line.
double PartDayTimeStampMSecs(core::TDateTime value);
inline double DateTimeToTimeStampMSecs(core::TDateTime value) {
  if (IsStorableDate(value)) {
    if (const auto days = static_cast<int64_t>(value); static_cast<double>(days) == value)
      return static_cast<double>((kTimeStampDateDelta + days) * kTimeStampMSecsPerDay);
  }
  return PartDayTimeStampMSecs(value);
}

// A stored value outside the calendar reads as no date (NaN, written as
// null), never through an overflowing conversion.
inline core::TDateTime TimeStampMSecsToDateTime(double msecs) {
  constexpr double kFirst = (kTimeStampDateDelta + kFirstStorableDate) * kTimeStampMSecsPerDay;
  constexpr double kPastLast =
      (kTimeStampDateDelta + kPastLastStorableDate) * kTimeStampMSecsPerDay;
  if (!(msecs >= kFirst && msecs < kPastLast)) return std::numeric_limits<double>::quiet_NaN();
  const auto whole = static_cast<int64_t>(msecs);
  const int64_t days = whole / kTimeStampMSecsPerDay - kTimeStampDateDelta;
  const double fraction =
      static_cast<double>(whole % kTimeStampMSecsPerDay) / kTimeStampMSecsPerDay;
  return days < 0 ? days - fraction : days + fraction;
}

// The 4-byte values an ftDate column (that day number) and an ftTime column
// (milliseconds since midnight) store.
int32_t DateTimeToDateDays(core::TDateTime value);
int32_t DateTimeToTimeMSecs(core::TDateTime value);

}  // namespace kov::schema
