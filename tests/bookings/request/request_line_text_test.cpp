// The time and date texts of request lines, against the forms the portal
// shows and reads back.

#include <gtest/gtest.h>

#include <string>

#include "bookings/request/request_line.h"
#include "core/time/date_time.h"

namespace kov::bookings {
namespace {

// Checks both directions between text and a day number whose fraction is the time of day:
// readTime's result is compared in minutes, 9:05 being 545 of 1440, and the two writers are given
// such numbers directly.
TEST(RequestLineText, ATimeOfDayIsReadOnlyInItsOwnRange) {
  struct Case {
    const char* text;
    bool valid;
    int minutes;
  } const cases[] = {
      {"9:05", true, 545},   {"09:05", true, 545}, {"0:00", true, 0},  {"23:59", true, 1439},
      {"24:00", false, 0},   {"12:60", false, 0},  {"1230", false, 0}, {"a:10", false, 0},
      {"10:b", false, 0},    {":30", false, 0},    {"-1:30", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    core::TDateTime time = -1;
    EXPECT_EQ(readTime(c.text, time), c.valid);
    if (c.valid) {
      EXPECT_DOUBLE_EQ(time * 1440, c.minutes);
    }
  }
}

TEST(RequestLineText, TimesAndDatesAreWrittenWithoutLeadingZeros) {
  EXPECT_EQ(getTimeStr(545 / 1440.0), "9:05");
  // 1050 of 1440 minutes is 17:30; the whole days in front must not show in the time, nor the half
  // day in the date below.
  EXPECT_EQ(getTimeStr(core::EncodeDate(2024, 3, 5) + 1050 / 1440.0), "17:30");
  EXPECT_EQ(GetDateAsUKStr(core::EncodeDate(2024, 3, 5) + 0.5), "5/3/2024");
  EXPECT_EQ(GetDateAsUKStr(0), "");
}

}  // namespace
}  // namespace kov::bookings
