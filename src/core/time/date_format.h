#pragma once

// Date-times written with a format string, the notation users and settings
// give date formats in ("dd/mm/yyyy", "d mmm yyyy h:nn am/pm").
//
// Letters are read without regard to case, and a run of one letter is one
// token however long it is ("hhh" is one hour, "mmmmm" one month name):
//   d, dd           day of the month, without / with a leading zero
//   ddd, dddd       short / long day name
//   ddddd, dddddd+  the short / long date format of the settings
//   m, mm           month number without / with a leading zero; minutes when
//                   the letter token before them was an hour (h, hh)
//   mmm, mmmm+      short / long month name
//   y, yy           two-digit year; yyy+ four-digit year
//   h, hh+          hour (0-23, or 1-12 when am/pm, a/p or ampm follows
//                   before the next hour token)
//   n, nn+          minutes; s, ss+ seconds
//   z, zz+          milliseconds without / with leading zeros (three digits)
//   t, tt+          the short / long time format of the settings
//   c               the short date format, then a blank and the long time
//                   format when the value has a time of day
//   am/pm, a/p      "am" or "pm" ("a" or "p") in the letter case written in
//                   the format; ampm the settings' AM or PM text
// "/" writes the date separator and ":" the time separator of the settings;
// text in double or single quotes is copied without the quotes (an unclosed
// quote runs to the end); every other character is copied. An empty format
// is "c".
//
// The time of day is rounded to the millisecond (see DecodeDateTime).
// Linear in the length of the format.
//
// Thread-safe: pure functions over the settings given.

#include <array>
#include <string>
#include <string_view>

#include "core/time/date_time.h"

namespace kov::core {

// Names and separators a format draws on. The defaults are the invariant
// English ones with "/" and ":" as separators.
struct TDateFormatSettings {
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongDateFormat = "dddd, d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
};

// The value written with the format (see above). Raises EDateEncodeError
// for a value outside the years 1 to 9999.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TDateFormatSettings& settings = TDateFormatSettings{});

}  // namespace kov::core
