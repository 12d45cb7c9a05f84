/*
 * Turns day/month/year texts into dates in three steps: split into exactly three parts, read each
 * part as a 32-bit whole number, then check and encode the date. A wrong number of parts is an
 * ordinary outcome, for which each reader supplies its own fallback, while a bad number or an
 * impossible date raises EConvertError.
 */
#include "core/xml/xml_dates.h"

#include <limits>
#include <string>

#include "core/log/core_log.h"
#include "core/time/calendar_dates.h"
#include "core/text/string_list.h"
#include "core/variant/variant_text.h"
#include "platform/convert_error.h"

namespace kov::core {

namespace {

int32_t WholeNumber(const std::string& text) {
  int64_t value = 0;
  // The value is read as 64 bits so that the range can be tested before the narrowing cast:
  // 2147483648 is refused here instead of wrapping to a negative number.
  if (ParseVariantInteger(text, value) != TextNumber::Ok ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

// Splits day/month/year; true with the three numbers when there are three parts.
bool SplitDayMonthYearNumbers(std::string_view text, int32_t& day, int32_t& month, int32_t& year) {
  std::string dayText, monthText, yearText;
  if (!SplitDayMonthYear(text, dayText, monthText, yearText)) return false;
  // Numbers are read only after the split has succeeded, so a text of two parts takes the caller's
  // fallback whatever the parts hold.
  day = WholeNumber(dayText);
  month = WholeNumber(monthText);
  year = WholeNumber(yearText);
  return true;
}

}  // namespace

bool SplitDayMonthYear(std::string_view AText, std::string& ADay, std::string& AMonth,
                       std::string& AYear) {
  TStringList parts;
  parts.SetDelimiter(u'/');
  parts.SetQuoteChar(u'"');
  parts.SetDelimitedText(AText);
  if (parts.Count() != 3) return false;
  ADay = parts[0];
  AMonth = parts[1];
  AYear = parts[2];
  return true;
}

// Setting day 1 of a base date, then its year, month and day in this order,
// replaces every part of the base, so only the resulting date is checked.
TDateTime EncodeDayMonthYear(int32_t AYear, int32_t AMonth, int32_t ADay) {
  TDateTime result = 0;
  // The range test comes first and short-circuits, so TryEncodeDate sees only months 1 to 12 and
  // is left to judge the day, such as 30 in month 2.
  if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 ||
      !TryEncodeDate(AYear, AMonth, ADay, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime TodayDate() { return DateOf(LocalNow()); }

TDateTime GetDateFromXmlString(std::string_view ADate) {
  int32_t day = 0, month = 0, year = 0;
  if (!SplitDayMonthYearNumbers(ADate, day, month, year)) return 0.0;
  return EncodeDayMonthYear(year, month, day);
}

TDateTime GetDateFromStr(std::string_view AText, TDateTime today) {
  int32_t day = 0, month = 0, year = 0;
  if (!SplitDayMonthYearNumbers(AText, day, month, year)) return DateOf(today);
  return EncodeDayMonthYear(year, month, day);
}

TDateTime GetDateFromStr(std::string_view AText) { return GetDateFromStr(AText, TodayDate()); }

}  // namespace kov::core
