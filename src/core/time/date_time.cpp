/*
 * Converts between TDateTime day counts, calendar parts and text, using the Gregorian calendar of
 * std::chrono. DecodeDateTime is where a value is split into parts: CalendarTm, DateTimeToText
 * and, through CalendarTm, UnixSecondsOfLocal build on it and so share its range check and its
 * rounding. In the other direction TryEncodeDate validates dates for both EncodeDate and
 * TryTextToDateTime, and ReadTime parses the time of day. The Try functions report bad input with
 * false, while the Encode and Decode functions raise EDateEncodeError.
 */
#include "core/time/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kov::core {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// Day 0 of the scale, so 1900-01-01 encodes as 2 and 1899-12-29 as -1.
constexpr sys_days kEpoch = sys_days{year{1899} / 12 / 30};
constexpr double kMsPerDay = 86400000.0;
// 1 January 10000, the day after the last date the calendar holds.
constexpr double kFirstDayAfterCalendar = 2958466.0;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` digits at `pos`.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    // A failure leaves pos where it was, but value may already hold the digits read so far.
    if (!IsDigit(text[pos + i])) return false;
    value = value * 10 + (text[pos + i] - '0');
  }
  pos += count;
  return true;
}

// hh:nn[:ss[.zzz]] from pos to the end of text.
bool ReadTime(std::string_view text, size_t pos, TDateTime& fraction) {
  int hour = 0, minute = 0, second = 0, ms = 0;
  // The size test must come before text[pos++], since a string_view index is not checked.
  if (!ReadDigits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
      !ReadDigits(text, pos, 2, minute))
    return false;
  if (pos < text.size()) {
    if (text[pos++] != ':' || !ReadDigits(text, pos, 2, second)) return false;
    if (pos < text.size()) {
      if (text[pos++] != '.' || !ReadDigits(text, pos, 3, ms)) return false;
    }
  }
  if (pos != text.size() || hour > 23 || minute > 59 || second > 59) return false;
  // 06:30 gives 23400000 ms, and divided by 86400000 that is 0.2708. The sum is a whole number a
  // double holds exactly, so only the division rounds.
  fraction = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + ms;
  fraction /= kMsPerDay;
  return true;
}

}  // namespace

bool TryEncodeDate(int y, int m, int d, TDateTime& result) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  // The range test above still lets through days such as 30 February; ok() knows the length of
  // each month and the leap years.
  if (!ymd.ok()) return false;
  result = static_cast<double>((sys_days{ymd} - kEpoch).count());
  return true;
}

TDateTime EncodeDate(int y, int m, int d) {
  TDateTime result = 0;
  if (!TryEncodeDate(y, m, d, result)) throw EDateEncodeError("Invalid argument to date encode");
  return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    throw EDateEncodeError("Invalid argument to time encode");
  return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + millisecond) / kMsPerDay;
}

// 0001-01-01 is day -693593 and its time of day runs down towards -693594, hence the exclusive
// lower bound.
DateParts DecodeDateTime(TDateTime value) {
  DateParts parts;
  // Outside years 1..9999 (and NaN) there is no calendar date.
  if (!(value > -693594.0 && value < kFirstDayAfterCalendar))
    throw EDateEncodeError("Invalid argument to date decode");
  // Milliseconds since the epoch along the OLE scale: the whole part counts
  // days (backwards before the epoch) and the fraction always runs forwards.
  double whole = std::trunc(value);
  // -1.25 splits into whole -1 and fraction 0.25, which is 1899-12-29 06:00; without fabs the time
  // would be negative.
  double fraction = std::fabs(value - whole);
  long long ms = std::llround(fraction * kMsPerDay);
  if (ms >= static_cast<long long>(kMsPerDay)) {  // rounding reached midnight
    if (whole + 1 == kFirstDayAfterCalendar) {
      // 31 December 9999 has no next day: its last millisecond stands.
      ms = static_cast<long long>(kMsPerDay) - 1;
    } else {
      // After the carry ms is 0, so the value reads as 00:00 of the following day.
      ms -= static_cast<long long>(kMsPerDay);
      whole += 1;  // the next calendar day, on either side of the epoch
    }
  }
  const year_month_day ymd{kEpoch + days{static_cast<long long>(whole)}};
  parts.year = static_cast<int>(ymd.year());
  parts.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  // The parts are peeled off from the smallest up: 23400000 ms leaves 23400 s, then 390 min, which
  // is 30 minutes and 6 hours.
  parts.millisecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  parts.second = static_cast<int>(ms % 60);
  ms /= 60;
  parts.minute = static_cast<int>(ms % 60);
  parts.hour = static_cast<int>(ms / 60);
  return parts;
}

std::tm CalendarTm(TDateTime value) {
  const DateParts parts = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = parts.year - 1900;
  tm.tm_mon = parts.month - 1;
  tm.tm_mday = parts.day;
  tm.tm_hour = parts.hour;
  tm.tm_min = parts.minute;
  tm.tm_sec = parts.second;
  return tm;
}

int64_t UnixSecondsOfLocal(TDateTime local) {
  std::tm tm = CalendarTm(local);
  tm.tm_isdst = -1;  // as the zone has it on that day
  // The milliseconds are dropped here, as std::tm has no field for them. mktime answers -1 for a
  // time it cannot represent.
  return static_cast<int64_t>(std::mktime(&tm));
}

std::string DateTimeToText(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  char buffer[48];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  if (p.hour || p.minute || p.second || p.millisecond)
    n +=
        std::snprintf(buffer + n, sizeof buffer - n, " %02d:%02d:%02d", p.hour, p.minute, p.second);
  // n is the length written so far. A value with milliseconds has passed the branch above too, so
  // the seconds stand before the dot.
  if (p.millisecond) std::snprintf(buffer + n, sizeof buffer - n, ".%03d", p.millisecond);
  return buffer;
}

bool TryTextToDateTime(std::string_view text, TDateTime& result) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t pos = 0;
  // A date has a digit in third place, so a colon there marks a time alone; "06:30" gives 0.2708,
  // on day 0.
  if (text.size() >= 3 && text[2] == ':') {
    return ReadTime(text, 0, result);
  }
  int y = 0, m = 0, d = 0;
  if (!ReadDigits(text, pos, 4, y) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, m) || pos >= text.size() || text[pos++] != '-' ||
      !ReadDigits(text, pos, 2, d))
    return false;
  TDateTime date = 0;
  // result is written only once the whole text has been accepted, so the caller's value survives a
  // false return.
  if (!TryEncodeDate(y, m, d, date)) return false;
  TDateTime time = 0;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    if (!ReadTime(text, pos + 1, time)) return false;
  }
  // Before the epoch the fraction still runs forwards, away from the day.
  result = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace kov::core
