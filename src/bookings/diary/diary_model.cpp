/*
 * Works out which diary day applies on a date and how many working minutes lie between two
 * instants. The totals split each instant into a whole day and a minute, ask the group for the day
 * in force, measure the first and last day against their windows and add the days between in full.
 * The group tries an exceptional day, then an exceptional week, then its standard week, and a week
 * turns the date into a position in its repeating pattern. The methods only read the loaded
 * objects, so they depend on no order of calls.
 */
#include "bookings/diary/diary_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kov::bookings {

namespace {

constexpr int64_t kMillisecondsPerDay = 86400000;

}  // namespace

// Floor, because a plain cast cuts towards zero: -1.25 belongs to day -2, where a cast would give
// -1.
int64_t WholeDay(core::TDateTime date) { return static_cast<int64_t>(std::floor(date)); }

int32_t ClampMinutes(int64_t minutes) {
  return static_cast<int32_t>(std::clamp<int64_t>(minutes, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

TDayAndMinute SplitInstant(core::TDateTime instant) {
  TDayAndMinute result;
  result.day = WholeDay(instant);
  int64_t ms = std::llround((instant - static_cast<double>(result.day)) * kMillisecondsPerDay);
  // A time a fraction of a millisecond before midnight is the next day's start.
  if (ms >= kMillisecondsPerDay) {
    ++result.day;
    ms = 0;
  }
  result.minute = static_cast<int32_t>(ms / 60000);
  return result;
}

// ---------------------------------------------------------------- days

int32_t TQ3Day::getWorkingTime(bool useEmergencyTime) const {
  return useEmergencyTime ? fWorkingTime + FemergencyTime : fWorkingTime;
}

int32_t TQ3Day::calcWorkingTimeBetween(int32_t sTime, int32_t eTime, bool useEmergencyTime) const {
  // The stored minutes can differ from the window's length: a window of 540 to 1050 with 450
  // working minutes answers 450 here, not 510.
  if (sTime == fStartTime && eTime == fEndTime) return getWorkingTime(useEmergencyTime);
  if (sTime > fEndTime || eTime < fStartTime) {
    // No overlap with the window; a night window (ending before it starts)
    // holds the whole span.
    if (fEndTime < fStartTime) return std::max(eTime - sTime, 0);
    return 0;
  }
  if (getWorkingTime(useEmergencyTime) == 0) return 0;
  // Clips the span to the window: 500 to 600 against 540 to 1050 gives 600 - 540 = 60.
  return std::min(eTime, fEndTime) - std::max(sTime, fStartTime);
}

const TQ3Day& NullDay() {
  static const TQ3Day day;
  return day;
}

// ---------------------------------------------------------------- weeks

const TQ3Day* TQ3Week::getDay(core::TDateTime date) const {
  const int64_t length = static_cast<int64_t>(Fdays.size());
  if (length == 0) return nullptr;
  // The remainder takes the sign of the difference, so a date before the anchor needs the
  // correction below: three days before it in a 7-day pattern gives -3, then index 4.
  int64_t index = (WholeDay(date) - WholeDay(FstartDate)) % length;
  if (index < 0) index += length;
  return Fdays[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------- groups

const TQ3Day& TQ3Diary::getDay(core::TDateTime date, bool UseNonStandardDays) const {
  const TQ3Day* day = nullptr;
  bool decided = false;
  if (UseNonStandardDays) {
    // The key must match exactly, so a date carrying a time of day misses its exceptional day; the
    // totals below pass whole days.
    const auto own = fNonStandardDays.find(date);
    if (own != fNonStandardDays.end()) {
      day = own->second;
      decided = true;
    }
  }
  // With periods 100 to 130 and 110 to 116 and date 120, the search starts behind both, steps back
  // over the second because 120 > 116, and stops at the first.
  if (!decided) {
    // The latest-starting period that holds the date: a period inside a
    // longer one wins while it runs, and the longer one applies again
    // after it ends.
    auto period = std::upper_bound(
        fNonStandardWeeks.begin(), fNonStandardWeeks.end(), date,
        [](core::TDateTime d, const TQ3NonStandardWeek& w) { return d < w.FstartDate; });
    while (period != fNonStandardWeeks.begin() && date > std::prev(period)->FendDate) --period;
    // The walk ending at the beginning means that no period holds the date. A period that does
    // decides alone: if its week has no days the answer is NullDay(), not the standard week.
    if (period != fNonStandardWeeks.begin()) {
      day = std::prev(period)->Fweek->getDay(date);
    } else if (fWeek != nullptr) {
      day = fWeek->getDay(date);
    }
  }
  return day != nullptr ? *day : NullDay();
}

int32_t TQ3Diary::totalWorkingTimeDays(core::TDateTime d1, core::TDateTime d2,
                                       bool useEmergency) const {
  int64_t sum = 0;
  for (int64_t day = WholeDay(d1), last = WholeDay(d2); day <= last; ++day)
    sum += getDay(static_cast<core::TDateTime>(day)).getWorkingTime(useEmergency);
  return ClampMinutes(sum);
}

int32_t TQ3Diary::totalWorkingTime(core::TDateTime d1, core::TDateTime d2,
                                   bool useEmergency) const {
  if (d2 < d1) return 0;
  const TDayAndMinute from = SplitInstant(d1);
  const TDayAndMinute to = SplitInstant(d2);
  const int64_t daysBetween = to.day - from.day;
  const TQ3Day& day1 = getDay(static_cast<core::TDateTime>(from.day));
  const int32_t w1 = day1.getWorkingTime(useEmergency);
  if (daysBetween == 0) {
    if (w1 <= 0) return 0;
    int32_t minutes;
    // With a window of 540 to 1050 and 450 working minutes, 600 to 720 gives 120 clock minutes,
    // while 480 to 1080 covers the window and gives 450. A span wholly outside the window comes
    // out negative or zero and is raised to 0 below.
    if (from.minute > day1.fStartTime)
      minutes = std::min(to.minute, day1.fEndTime) - from.minute;
    else
      minutes = to.minute >= day1.fEndTime ? w1 : to.minute - day1.fStartTime;
    return std::max(minutes, 0);
  }
  int64_t sum = 0;
  if (w1 > 0) {
    if (from.minute <= day1.fStartTime)
      sum = w1;
    else if (from.minute < day1.fEndTime)
      sum = day1.fEndTime - from.minute;
  }
  const TQ3Day& day2 = getDay(static_cast<core::TDateTime>(to.day));
  if (day2.getWorkingTime(useEmergency) > 0) {
    if (to.minute >= day2.fEndTime)
      sum += day2.getWorkingTime(useEmergency);
    else if (to.minute > day2.fStartTime)
      sum += to.minute - day2.fStartTime;
  }
  // Both end days are already counted, so days 10 to 13 add only 11 and 12 here.
  if (daysBetween >= 2)
    sum += totalWorkingTimeDays(static_cast<core::TDateTime>(from.day + 1),
                                static_cast<core::TDateTime>(to.day - 1), useEmergency);
  return ClampMinutes(sum);
}

}  // namespace kov::bookings
