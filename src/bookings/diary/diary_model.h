#pragma once

// The diary model: diary days (a working window, working and emergency
// minutes), week patterns that repeat from an anchor date, and diary groups
// (a standard week, dated exceptional weeks and exceptional days, and the
// exceptional days inherited from the group a group is based on). The
// objects are made and owned by the session's diary cache (diary_cache.h);
// days and weeks are shared between the groups that use them.
//
// Dates are date-time values (whole days, the fraction the time of day);
// times of day are whole minutes after midnight (0 to 1440).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "domain/module/working_days.h"

namespace kov::bookings {

// One diary day. Not thread-safe: read-only once loaded.
struct TQ3Day : domain::TQ3Day {
  int32_t Fid = 0;
  std::string fDescription;

  // The working minutes, with the emergency minutes when asked for.
  int32_t getWorkingTime(bool useEmergencyTime) const;
  // The minutes between two times of this day that lie in its window: the
  // whole working minutes when the times are the window's own; otherwise
  // clock minutes inside the window (0 on a day without working minutes).
  // A window that ends before it starts (a night) counts the clock minutes
  // of a span that misses it.
  int32_t calcWorkingTimeBetween(int32_t sTime, int32_t eTime, bool useEmergencyTime) const;
};

// The empty day (every field 0): a day without working time.
const TQ3Day& NullDay();

// A week pattern: its days repeat every getLength() days, counted from the
// anchor date forwards and backwards. Every pattern has at least one day.
struct TQ3Week {
  int32_t Fid = 0;
  std::string Fdescription;
  core::TDateTime FstartDate = 0;
  std::vector<const TQ3Day*> Fdays;

  int32_t getLength() const { return static_cast<int32_t>(Fdays.size()); }
  // The pattern day in force on the date.
  const TQ3Day* getDay(core::TDateTime date) const;
};

// An exceptional week period: its week's days (anchored at the week's own
// anchor date) from the start date to the end date, both included.
struct TQ3NonStandardWeek {
  core::TDateTime FstartDate = 0;
  core::TDateTime FendDate = 0;
  const TQ3Week* Fweek = nullptr;
};

// A diary group. Not thread-safe: read-only once loaded.
class TQ3Diary {
 public:
  int32_t fId = 0;
  int32_t basedOnId = 0;
  const TQ3Diary* fBasedOn = nullptr;
  std::string fDescription;
  const TQ3Week* fWeek = nullptr;
  // Exceptional days by their exact date (own and inherited).
  std::map<core::TDateTime, const TQ3Day*> fNonStandardDays;
  // Exceptional weeks, sorted by start date.
  std::vector<TQ3NonStandardWeek> fNonStandardWeeks;

  // The day in force on the calendar day: its exceptional day (when
  // UseNonStandardDays), else the exceptional week holding the date (of
  // periods inside one another, the latest-starting one that holds it),
  // else the standard week; NullDay() when none. Never null.
  const TQ3Day& getDay(core::TDateTime date, bool UseNonStandardDays = true) const;
  // Working minutes from instant d1 to instant d2: on the first and last
  // day the clock minutes inside the window (the whole working minutes when
  // the span covers the window's edge), the full working minutes of the
  // days between. A span ending at midnight counts nothing of its end day;
  // a span whose end is before its start counts 0.
  int32_t totalWorkingTime(core::TDateTime d1, core::TDateTime d2, bool useEmergency) const;
  // The sum of the working minutes of the whole days d1 to d2, both
  // included.
  int32_t totalWorkingTimeDays(core::TDateTime d1, core::TDateTime d2, bool useEmergency) const;
};

// A sum of working minutes as the 32-bit count the totals answer: at most
// INT32_MAX (a span of thousands of years of round-the-clock days would
// otherwise wrap round to a negative count).
int32_t ClampMinutes(int64_t minutes);

// The whole day of a date-time (its integral part, rounded down).
int64_t WholeDay(core::TDateTime date);

// An instant split into its whole day and its time of day in whole minutes
// after midnight (seconds ignored); the time is rounded to the millisecond
// first, so 10:00 stored as a binary fraction is 600, not 599.
struct TDayAndMinute {
  int64_t day = 0;
  int32_t minute = 0;
};
TDayAndMinute SplitInstant(core::TDateTime instant);

}  // namespace kov::bookings
