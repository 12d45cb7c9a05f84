// Date-times written with format strings. The expected texts were worked
// out by hand; the day names of the dates come from Python's datetime.

#include "core/time/date_format.h"

#include <gtest/gtest.h>

#include <string>

namespace kov::core {
namespace {

struct FormatCase {
  const char* format;
  int y, mo, d, h, mi, s, ms;
  const char* expected;
};

TDateTime At(const FormatCase& c) {
  return EncodeDate(c.y, c.mo, c.d) + EncodeTime(c.h, c.mi, c.s, c.ms);
}

TEST(DateFormat, KnownDatesWithTheDefaultSettings) {
  const FormatCase cases[] = {
      // Leap day, numbers with and without leading zeros, names.
      {"dd/mm/yyyy", 2024, 2, 29, 0, 0, 0, 0, "29/02/2024"},
      {"d/m/yy", 2024, 2, 29, 0, 0, 0, 0, "29/2/24"},
      {"ddd dddd mmm mmmm", 2024, 2, 29, 0, 0, 0, 0, "Thu Thursday Feb February"},
      {"DD/MM/YYYY", 2024, 3, 5, 0, 0, 0, 0, "05/03/2024"},
      {"y yyy", 2024, 3, 5, 0, 0, 0, 0, "24 2024"},
      // Year boundaries, the last millisecond of a year, the calendar's ends.
      {"yyyy-mm-dd hh:nn:ss.zzz", 1999, 12, 31, 23, 59, 59, 999, "1999-12-31 23:59:59.999"},
      {"dddd d mmmm yy", 2000, 1, 1, 0, 0, 0, 0, "Saturday 1 January 00"},
      {"dddd d mmmm yyyy", 1, 1, 1, 0, 0, 0, 0, "Monday 1 January 0001"},
      {"dddd d mmmm yyyy", 9999, 12, 31, 0, 0, 0, 0, "Friday 31 December 9999"},
      {"z zzz", 2024, 1, 1, 0, 0, 0, 7, "7 007"},
      // 24-hour clock, and the 12-hour clock switched on by a marker.
      {"hh:nn", 2023, 12, 31, 13, 7, 0, 0, "13:07"},
      {"h:n:s", 2023, 12, 31, 9, 5, 3, 0, "9:5:3"},
      {"h:nn am/pm", 2023, 12, 31, 0, 5, 0, 0, "12:05 am"},
      {"hh:nn AM/PM", 2023, 12, 31, 12, 0, 0, 0, "12:00 PM"},
      {"h:mm a/p", 2023, 12, 31, 13, 7, 0, 0, "1:07 p"},
      {"hh:nn A/P", 2023, 12, 31, 11, 59, 0, 0, "11:59 A"},
      {"hh:nn ampm", 2023, 12, 31, 23, 59, 0, 0, "11:59 PM"},
      {"h Am/Pm", 2023, 12, 31, 13, 0, 0, 0, "1 Pm"},
      // A marker after the next hour token leaves the first hour at 24.
      {"hh hh am/pm", 2023, 12, 31, 13, 0, 0, 0, "13 01 pm"},
      // "m" after an hour is minutes; after any other letter a month.
      {"mm/dd hh:mm", 2024, 3, 5, 13, 7, 0, 0, "03/05 13:07"},
      {"hh dd mm", 2024, 3, 5, 13, 7, 0, 0, "13 05 03"},
      // Quoted literals, an unclosed quote, characters that are no token.
      {"'Day' d \"of\" mmmm", 2024, 3, 5, 0, 0, 0, 0, "Day 5 of March"},
      {"yyyy-mm-dd\"T\"hh:nn:ss", 2024, 3, 5, 13, 7, 9, 0, "2024-03-05T13:07:09"},
      {"d 'rest mm", 2024, 3, 5, 0, 0, 0, 0, "5 rest mm"},
      {"[d] #1 x", 2024, 3, 5, 0, 0, 0, 0, "[5] #1 x"},
      {"a b", 2024, 3, 5, 0, 0, 0, 0, "a b"},
      // The composite tokens.
      {"c", 2000, 1, 1, 0, 0, 0, 0, "01/01/2000"},
      {"c", 2000, 1, 1, 0, 0, 1, 0, "01/01/2000 00:00:01"},
      {"", 2000, 1, 1, 18, 30, 0, 0, "01/01/2000 18:30:00"},
      {"ddddd", 2024, 3, 5, 13, 7, 9, 0, "05/03/2024"},
      {"dddddd", 2024, 3, 5, 13, 7, 9, 0, "Tuesday, 5 March 2024"},
      {"t|tt", 2024, 3, 5, 13, 7, 9, 0, "13:07|13:07:09"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(FormatDateTime(c.format, At(c)), c.expected) << c.format;
}

TEST(DateFormat, ARunOfOneLetterIsOneToken) {
  const TDateTime value = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 45);
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      // Hours, minutes, seconds: two digits from two letters on.
      {"hhh", "13"},
      {"hhhhh:nnn:sss", "13:07:09"},
      {"HhH", "13"},
      {"nnnn sssss", "07 09"},
      // Milliseconds: three digits from two letters on.
      {"z", "45"},
      {"zz", "045"},
      {"zzzz", "045"},
      // Years: two digits up to two letters, four from three on.
      {"yyyyy", "2024"},
      // Months: number, short name, long name from four letters on; a run
      // of three or more after an hour is still a month name.
      {"mmmmm", "March"},
      {"hh:mmm", "13:Mar"},
      {"hh:mmmm", "13:March"},
      // Days: number, short / long day name, short date, long date from six on.
      {"ddddddd", "Tuesday, 5 March 2024"},
      // The composite tokens.
      {"ttt", "13:07:09"},
      {"cc", "05/03/2024 13:07:09"},
      // The 12-hour clock with a long run and each marker.
      {"hhh am/pm", "01 pm"},
      {"hhhh:nnn A/P", "01:07 P"},
      {"hhh ampm", "01 PM"},
      {"aam/pm", "apm"},
      // Quotes end a run: each side is a token of its own.
      {"hh'h'hh", "13h13"},
      {"h\"\"h", "1313"},
      {"yy'yy'yy", "24yy24"},
      // Characters that are no token are copied, however many.
      {"xxxXXx", "xxxXXx"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), c.expected) << c.format;
}

TEST(DateFormat, ALongRunIsStillOneToken) {
  const TDateTime value = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 45);
  constexpr size_t kLength = 1000;
  for (const char letter : std::string("hmdzct")) {
    SCOPED_TRACE(letter);
    EXPECT_EQ(FormatDateTime(std::string(kLength, letter) + "|", value),
              FormatDateTime(std::string(6, letter) + "|", value));
  }
  EXPECT_EQ(FormatDateTime(std::string(kLength, 'x'), value), std::string(kLength, 'x'));
  EXPECT_EQ(FormatDateTime(std::string(kLength, 'a'), value), std::string(kLength, 'a'));
}

TEST(DateFormat, SeparatorsNamesAndNestedFormatsComeFromTheSettings) {
  TDateFormatSettings german;
  german.DateSeparator = ".";
  german.TimeSeparator = "h";
  german.ShortDateFormat = "dd/mm/yyyy";
  german.LongTimeFormat = "hh:nn";
  german.ShortMonthNames[2] = "M\u00e4r";
  german.LongDayNames[2] = "Dienstag";
  german.TimeAMString = "vorm.";
  german.TimePMString = "nachm.";
  const TDateTime value = EncodeDate(2024, 3, 5) + EncodeTime(13, 7, 9, 0);
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"dd/mm/yyyy hh:nn", "05.03.2024 13h07"},
      {"d mmm, dddd", "5 M\u00e4r, Dienstag"},
      {"c", "05.03.2024 13h07"},
      {"h:nn ampm", "1h07 nachm."},
      // Quoted separators stay what they are.
      {"dd'/'mm\":\"", "05/03:"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, value, german), c.expected) << c.format;

  // A settings format that names itself ends at the nesting limit.
  TDateFormatSettings loop;
  loop.ShortDateFormat = "ddddd-";
  EXPECT_EQ(FormatDateTime("ddddd x", value, loop), "-- x");
  loop.ShortDateFormat = "";
  EXPECT_EQ(FormatDateTime("ddddd", EncodeDate(2024, 3, 5), loop), "");
}

TEST(DateFormat, BeforeTheEpochAndOutsideTheCalendar) {
  // -1.25 is 29 December 1899, 06:00 (the fraction runs forwards).
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn ddd", -1.25), "29/12/1899 06:00 Fri");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy ddd", 0), "30/12/1899 Sat");
  EXPECT_THROW(FormatDateTime("dd/mm/yyyy", 3e6), EDateEncodeError);
  // 0.3 ms before the end of the calendar: rounding stops at its last millisecond.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", 2958465 + (86400 - 0.0003) / 86400),
            "9999-12-31 23:59:59.999");
}

}  // namespace
}  // namespace kov::core
