/*
 * Checks the conversions between calendar dates, day numbers and text. A value counts days from 30
 * December 1899 and carries the time of day as its fraction, so the expected values can be written
 * as plain numbers.
 */
#include "core/time/date_time.h"

#include <gtest/gtest.h>

namespace kov::core {
namespace {

// Day numbers from Python's datetime: (date - datetime(1899, 12, 30)).days.
TEST(DateTime, EncodeMatchesTheCalendar) {
  struct Case {
    int y, m, d;
    double days;
  };
  const Case cases[] = {{2024, 1, 1, 45292},  {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
                        {2000, 2, 29, 36585}, {1899, 12, 29, -1}, {1899, 12, 30, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days);
    const DateParts p = DecodeDateTime(c.days);
    // Packing the date into one number compares its three parts at once; 1 January 2024 becomes
    // 20240101.
    EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, c.y * 10000 + c.m * 100 + c.d);
  }
  EXPECT_THROW(EncodeDate(2023, 2, 29), EDateEncodeError);
  EXPECT_THROW(EncodeDate(10000, 1, 1), EDateEncodeError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EDateEncodeError);
  EXPECT_THROW(DecodeDateTime(1e300), EDateEncodeError);
}

TEST(DateTime, TimeOfDayOnBothSidesOfTheEpoch) {
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  // The whole part, -1, picks 29 December 1899, and the .25 is added after that midnight, giving
  // 06:00.
  const DateParts before = DecodeDateTime(-1.25);  // the fraction runs forwards
  EXPECT_EQ(before.day, 29);
  EXPECT_EQ(before.hour, 6);
  // Rounding to the millisecond can reach the next day.
  const DateParts late = DecodeDateTime(45292.9999999999);
  // The value lies about 0.009 ms before midnight, so it rounds up to 00:00 on 2 January.
  EXPECT_EQ(late.day, 2);
  EXPECT_EQ(late.hour, 0);
  // ... but never past the calendar's last day: its last millisecond stands.
  for (const double msBeforeMidnight : {0.4, 0.3, 0.1}) {
    SCOPED_TRACE(msBeforeMidnight);
    const TDateTime lastInstant = 2958465 + (86400 - msBeforeMidnight / 1000) / 86400;
    EXPECT_EQ(DateTimeToText(lastInstant), "9999-12-31 23:59:59.999");
  }
  EXPECT_EQ(DateTimeToText(45292.5 + 0.123 / 86400), "2024-01-01 12:00:00.123");
}

TEST(DateTime, TextRoundTrip) {
  for (double v : {45292.0, 45292.5, -1.25, 36585.75, 0.5}) {
    TDateTime back = 0;
    ASSERT_TRUE(TryTextToDateTime(DateTimeToText(v), back)) << DateTimeToText(v);
    // The tolerance of 1e-9 days is about 0.09 ms, finer than the milliseconds the text can hold.
    EXPECT_NEAR(back, v, 1e-9);
  }
  TDateTime t = 0;
  EXPECT_TRUE(TryTextToDateTime(" 12:30 ", t));
  EXPECT_DOUBLE_EQ(t, 12.5 / 24);
  for (const char* bad : {"", "2024-1-1", "2024-13-01", "2024-01-01 25:00", "2024-01-01x", "12:60"})
    EXPECT_FALSE(TryTextToDateTime(bad, t)) << bad;
}

}  // namespace
}  // namespace kov::core
