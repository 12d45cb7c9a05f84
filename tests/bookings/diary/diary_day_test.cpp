// The arithmetic of one diary day and of a week pattern, on days made in
// memory: the working minutes between two times of a day (window, working
// minutes, emergency minutes, a night window) and the pattern day of a date
// counted from the anchor forwards and backwards.

#include <gtest/gtest.h>

#include "bookings/diary/diary_model.h"
#include "core/time/date_time.h"

namespace kov::bookings::diary_day_test {

// Checks calculations on days, weeks and instants against tables of hand-worked cases, with no
// session or database. This helper fills the four fields that the working-time cases depend on,
// with times given as minutes from midnight, so 540 is 09:00. Each test loops over its table and
// names the row in the trace, so one failing row doesn't hide the rest.
TQ3Day Day(int32_t start, int32_t end, int32_t minutes, int32_t emergency) {
  TQ3Day day;
  day.fStartTime = start;
  day.fEndTime = end;
  day.fWorkingTime = minutes;
  day.FemergencyTime = emergency;
  return day;
}

TEST(DiaryDayTest, WorkingMinutesBetweenTwoTimesOfADay) {
  struct Case {
    const char* what;
    TQ3Day day;
    int32_t from, to;
    bool emergency;
    int32_t expected;
  };
  // The window spans 510 clock minutes but holds 450 working ones. The whole window must therefore
  // give 450, or 510 with the 60 emergency minutes, while 600 to 1000 inside it gives the plain
  // difference, 400.
  const TQ3Day lunch = Day(540, 1050, 450, 60);
  const Case cases[] = {
      {"the window itself", lunch, 540, 1050, false, 450},
      {"the window itself with emergency minutes", lunch, 540, 1050, true, 510},
      {"inside the window: clock minutes", lunch, 600, 1000, false, 400},
      {"across the window's start", lunch, 480, 600, false, 60},
      {"after the window", lunch, 1100, 1200, false, 0},
      {"before the window", lunch, 300, 500, false, 0},
      {"no working minutes", Day(540, 1050, 0, 60), 600, 700, false, 0},
      {"no working minutes but emergency ones", Day(540, 1050, 0, 60), 600, 700, true, 100},
      {"a night window holds a span that misses it", Day(1320, 360, 420, 0), 600, 700, false,
       100},
      {"the empty day", TQ3Day(), 600, 700, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.day.calcWorkingTimeBetween(c.from, c.to, c.emergency), c.expected);
  }
}

TEST(DiaryDayTest, APatternRepeatsFromItsAnchorBothWays) {
  TQ3Day days[7];
  TQ3Week week;
  week.FstartDate = core::EncodeDate(2024, 1, 1);  // a Monday
  // The week holds pointers into the array, so the array must outlive it. The seven days are
  // alike, and only their addresses tell which one was picked.
  for (auto& day : days) week.Fdays.push_back(&day);
  struct Case {
    const char* what;
    core::TDateTime date;
    int index;
  };
  // The index is the day count from the anchor modulo 7, never negative: 2024-02-29 is 59 days on,
  // giving 3, and the day before the anchor is -1, giving 6, where a plain C++ remainder would
  // stay at -1.
  const Case cases[] = {
      {"the anchor", core::EncodeDate(2024, 1, 1), 0},
      {"the anchor with a time of day", core::EncodeDate(2024, 1, 1) + 0.75, 0},
      {"the Sunday before the anchor", core::EncodeDate(2023, 12, 31), 6},
      {"the Monday a week before", core::EncodeDate(2023, 12, 25), 0},
      {"a leap day (Thursday)", core::EncodeDate(2024, 2, 29), 3},
      {"years later (Friday)", core::EncodeDate(2027, 1, 15), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(week.getDay(c.date), &days[c.index]);
  }
}

TEST(DiaryDayTest, AnInstantSplitsIntoItsDayAndWholeMinutes) {
  const core::TDateTime day = core::EncodeDate(2027, 1, 11);
  struct Case {
    const char* what;
    core::TDateTime instant;
    int64_t day;
    int32_t minute;
  };
  // Dropping seconds must still tolerate binary error: 15:00:59 stays at 900, but an instant 1e-10
  // of a day (about 9 microseconds) short of midnight carries into the next day, minute 0.
  const Case cases[] = {
      {"10:00 as a binary fraction", day + 10.0 / 24, static_cast<int64_t>(day), 600},
      {"seconds are ignored", day + core::EncodeTime(15, 0, 59, 0), static_cast<int64_t>(day),
       900},
      {"midnight", day, static_cast<int64_t>(day), 0},
      {"a hair before midnight is the next day", day + 1 - 1e-10, static_cast<int64_t>(day) + 1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TDayAndMinute split = SplitInstant(c.instant);
    EXPECT_EQ(split.day, c.day);
    EXPECT_EQ(split.minute, c.minute);
  }
}

}  // namespace kov::bookings::diary_day_test
