// The process-wide date formats: the widening of two-digit years, the
// C library's patterns in the format notation, and the settings a process
// starts with.

#include "core/time/process_date_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "core/log/exception_report.h"
#include "core/time/date_time.h"
#include "support/run_command.h"

namespace kov::core {
namespace {

TEST(ProcessDateFormat, TwoDigitYearsAreWidenedOnce) {
  const struct {
    const char* format;
    const char* widened;
  } cases[] = {
      {"dd/MM/yy", "dd/MM/yyyy"},
      {"yy/MM/dd", "yyyy/MM/dd"},
      {"dd/MM/yyyy", "dd/MM/yyyy"},
      {"yyy", "yyyyy"},          // already a four-digit year; still no "yyyy"
      {"dd/MM", "dd/MM"},        // no year
      {"yy/MM/yy", "yyyy/MM/yy"},  // only the first is widened
      {"dd.MM.YY", "dd.MM.YYYY"},  // letters in any case are the year
      {"y/m/d", "y/m/d"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(WidenTwoDigitYear(c.format), c.widened);
  }
  // The widened format writes the four-digit year.
  EXPECT_EQ(FormatDateTime(WidenTwoDigitYear("dd/MM/yy"), EncodeDate(2027, 4, 3)), "03/04/2027");
}

TEST(ProcessDateFormat, StrftimePatternsInTheFormatNotation) {
  const struct {
    const char* pattern;
    char separator;
    bool time;
    const char* format;  // nullptr: the notation has no form for it
    const char* written;  // 3 April 2027 14:05:09 with the default settings
  } cases[] = {
      {"%m/%d/%y", '/', false, "mm/dd/yy", "04/03/27"},
      {"%d.%m.%Y", '.', false, "dd/mm/yyyy", "03/04/2027"},
      {"%Y-%m-%d", '-', false, "yyyy/mm/dd", "2027/04/03"},
      {"%e %b %Y", ' ', false, "d/mmm/yyyy", "3/Apr/2027"},
      {"%Ey at %d", '%', false, "yy \"a\"\"t\" dd", "27 at 03"},
      {"%D", '/', false, "mm\"/\"dd\"/\"yy", "04/03/27"},
      {"%H:%M:%S", ':', true, "hh:nn:ss", "14:05:09"},
      {"%I:%M:%S %p", ':', true, "hh:nn:ss ampm", "02:05:09 PM"},
      {"%T 100%%", ':', true, "hh\":\"nn\":\"ss 100%", "14:05:09 100%"},
      {"'%y\"", 'x', false, "\"'\"yy'\"'", "'27\""},
      {"%C", '/', false, nullptr, nullptr},
      {"%d%", '/', false, nullptr, nullptr},
  };
  const TDateTime value = EncodeDate(2027, 4, 3) + EncodeTime(14, 5, 9, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto format = FormatFromStrftime(c.pattern, c.separator, c.time);
    if (c.format == nullptr) {
      EXPECT_FALSE(format.has_value()) << *format;
      continue;
    }
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(*format, c.format);
    EXPECT_EQ(FormatDateTime(*format, value), c.written);
  }
}

// The C locale writes its month-first date with a four-digit year, and the
// locale's own separators and names come with it.
TEST(ProcessDateFormat, TheCLocaleWithFourDigitYears) {
  const TDateFormatSettings c = DateFormatSettingsFromLocale("C");
  EXPECT_EQ(c.ShortDateFormat, "mm/dd/yyyy");
  EXPECT_EQ(c.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(c.DateSeparator, "/");
  EXPECT_EQ(c.TimeSeparator, ":");
  EXPECT_EQ(c.LongMonthNames[3], "April");
  EXPECT_EQ(c.ShortDayNames[0], "Sun");
  EXPECT_EQ(DateFormatSettingsFromLocale("no_SUCH.locale").ShortDateFormat, "mm/dd/yyyy");
  // A named locale is still written as the C library writes it.
  EXPECT_EQ(ShortDateLongTimeText(EncodeDate(2027, 4, 3) + EncodeTime(9, 0, 0, 0), "C"),
            "04/03/27 09:00:00");
}

// A process started in the C locale holds the widened short date format
// from its start, and writes the process's dates with it.
TEST(ProcessDateFormat, AProcessStartsWithTheWidenedFormat) {
  if (std::getenv("KOV_PROCESS_DATE_FORMAT_CHILD") != nullptr) {
    const TDateFormatSettings& process = ProcessDateFormatSettings();
    std::printf("[%s|%s|%s|%s]\n", process.ShortDateFormat.c_str(),
                process.LongTimeFormat.c_str(),
                ShortDateLongTimeText(EncodeDate(2027, 4, 3) + EncodeTime(9, 0, 0, 0)).c_str(),
                DateTimeToStrText(EncodeDate(2027, 4, 3)).c_str());
    return;
  }
  const std::string output = test_support::RunCommand(
      "KOV_PROCESS_DATE_FORMAT_CHILD=1 LC_ALL=C /proc/" + std::to_string(::getpid()) +
      "/exe --gtest_filter=ProcessDateFormat.AProcessStartsWithTheWidenedFormat 2>&1");
  EXPECT_NE(output.find("[mm/dd/yyyy|hh:nn:ss|04/03/2027 09:00:00|04/03/2027]"), std::string::npos)
      << output;
}

}  // namespace
}  // namespace kov::core
