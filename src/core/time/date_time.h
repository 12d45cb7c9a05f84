#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace kov::core {

// The platform's date-encoding error: parts that form no date or time.
class EDateEncodeError : public Exception {
 public:
  KOV_ERROR_NAME("EDateEncodeError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// Days since 1899-12-30; the fraction is the time of day. Before that epoch
// the whole part counts backwards while the fraction still runs forwards
// (-1.25 is 1899-12-29 06:00), as the classic OLE date does.
using TDateTime = double;

// True and the date when year/month/day form a Gregorian date in 1..9999.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
// Raises EDateEncodeError "Invalid argument to date encode" when the parts
// form no date.
TDateTime EncodeDate(int year, int month, int day);
// Fraction of a day; raises EDateEncodeError "Invalid argument to time
// encode" outside 0:00:00.000..23:59:59.999.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);

struct DateParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
// The calendar parts of a date-time, the time rounded to the millisecond;
// EDateEncodeError "Invalid argument to date decode" outside years 1..9999.
DateParts DecodeDateTime(TDateTime value);
// The calendar parts as the C library's broken-down time (the year from
// 1900, the month from 0); the week day, the year day and the daylight
// saving flag are 0. Raises as DecodeDateTime.
std::tm CalendarTm(TDateTime value);
// The seconds since 1970-01-01 UTC of a local date-time, as the process's
// time zone reads it (its daylight saving time included). Raises as
// DecodeDateTime.
int64_t UnixSecondsOfLocal(TDateTime local);

// Invariant text of a date-time: "yyyy-mm-dd", followed by " hh:nn:ss" when
// the value has a time of day (and ".zzz" when it has milliseconds).
std::string DateTimeToText(TDateTime value);
// Reads the invariant form back ("yyyy-mm-dd", optionally followed by
// " hh:nn[:ss[.zzz]]", or a time "hh:nn[:ss[.zzz]]" alone); blanks around
// the text are ignored. False when the text is not in that form.
bool TryTextToDateTime(std::string_view text, TDateTime& result);

}  // namespace kov::core
