/*
 * Checks the reading of day/month/year texts and the calendar arithmetic beneath it.
 * GetDateFromXmlString and GetDateFromStr treat three-part texts alike but differ in their
 * fallback: the first gives date zero, the second the day of the date passed in. In both, three
 * parts that form no real date raise EConvertError instead of falling back.
 */
#include "core/xml/xml_dates.h"

#include <gtest/gtest.h>

#include "core/time/calendar_dates.h"
#include "platform/convert_error.h"

namespace kov::core {
namespace {

TEST(GetDateFromXmlString, DayMonthYear) {
  EXPECT_EQ(GetDateFromXmlString("3/11/2014"), EncodeDate(2014, 11, 3));
  EXPECT_EQ(GetDateFromXmlString("29/2/2024"), EncodeDate(2024, 2, 29));
  // Years as written; a quoted part stays whole.
  EXPECT_EQ(GetDateFromXmlString("3/11/14"), EncodeDate(14, 11, 3));
  EXPECT_EQ(GetDateFromXmlString("\"3\"/11/2014"), EncodeDate(2014, 11, 3));
  // Other part counts give the date zero; blanks also split.
  for (const char* text : {"3/11/2014 10:00", "3-11-2014", "", "1/2", "1/2/3/4"})
    EXPECT_EQ(GetDateFromXmlString(text), 0.0) << text;
}

TEST(GetDateFromXmlString, InvalidPartsRaise) {
  for (const char* text : {"31/2/2014", "29/2/2023", "1/13/2014", "0/1/2014", "1/1/0", "1/1/10000",
                           "a/1/2014", "1/1/99999999999"})
    EXPECT_THROW(GetDateFromXmlString(text), EConvertError) << text;
}

TEST(GetDateFromStr, TodayForOtherPartCounts) {
  TDateTime today = EncodeDate(2024, 1, 31) + 0.75;
  // The time of day is dropped: today carries 0.75, which is 18:00, and the result is the bare
  // date.
  EXPECT_EQ(GetDateFromStr("x", today), EncodeDate(2024, 1, 31));
  // Day 1 is set first, so a short target month never passes through an
  // invalid date.
  EXPECT_EQ(GetDateFromStr("28/2/2023", today), EncodeDate(2023, 2, 28));
  EXPECT_THROW(GetDateFromStr("30/2/2023", today), EConvertError);
}

TEST(CalendarDates, DayOfWeekAndMonths) {
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 6, 2)), 1);  // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 6, 8) + 0.9), 7);
  // Days are numbered from Sunday as 1. Date zero, 30/12/1899, was a Saturday, and the day before
  // it must give 6, so negative dates may not yield a negative remainder.
  EXPECT_EQ(DayOfWeek(0.0), 7);
  EXPECT_EQ(DayOfWeek(-1.0), 6);
  // The day is cut to the length of the target month, so 31 January plus one month is 28 February.
  EXPECT_EQ(GetDateafterNoMonths(EncodeDate(2023, 1, 31), 1), EncodeDate(2023, 2, 28));
  EXPECT_EQ(GetDateafterNoMonths(EncodeDate(2024, 2, 10) + 0.5, -3), EncodeDate(2023, 11, 10));
  EXPECT_EQ(GetDateafterNoMonths(EncodeDate(2024, 11, 15), 3), EncodeDate(2025, 2, 15));
  EXPECT_EQ(GetDateafterNoMonths(EncodeDate(2024, 2, 29), -12), EncodeDate(2023, 2, 28));
  EXPECT_EQ(SafeEncodeDate(2024, 4, 31), EncodeDate(2024, 4, 30));
  // Only the day is adjusted; a month of 13 still raises.
  EXPECT_THROW(SafeEncodeDate(2024, 13, 1), EConvertError);
}

}  // namespace
}  // namespace kov::core
