#include "core/xml/xml_dates.h"

#include <ctime>
#include <limits>
#include <string>

#include "core/time/calendar_dates.h"
#include "core/text/string_list.h"
#include "core/variant/variant_text.h"
#include "platform/convert_error.h"

namespace kov::core {

namespace {

int32_t WholeNumber(const std::string& text) {
  int64_t value = 0;
  if (ParseVariantInteger(text, value) != TextNumber::Ok ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EConvertError("'" + text + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

// Splits day/month/year; true with the three numbers when there are three parts.
bool SplitDayMonthYear(std::string_view text, int32_t& day, int32_t& month, int32_t& year) {
  TStringList parts;
  parts.SetDelimiter(u'/');
  parts.SetQuoteChar(u'"');
  parts.SetDelimitedText(text);
  if (parts.Count() != 3) return false;
  day = WholeNumber(parts[0]);
  month = WholeNumber(parts[1]);
  year = WholeNumber(parts[2]);
  return true;
}

// Setting day 1 of a base date, then its year, month and day in this order,
// replaces every part of the base, so only the resulting date is checked.
TDateTime RecodeDate(int32_t year, int32_t month, int32_t day) {
  TDateTime result = 0;
  if (year < 1 || year > 9999 || month < 1 || month > 12 ||
      !TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

TDateTime Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

TDateTime GetDateFromXmlString(std::string_view ADate) {
  int32_t day = 0, month = 0, year = 0;
  if (!SplitDayMonthYear(ADate, day, month, year)) return 0.0;
  return RecodeDate(year, month, day);
}

TDateTime GetDateFromStr(std::string_view AText, TDateTime today) {
  int32_t day = 0, month = 0, year = 0;
  if (!SplitDayMonthYear(AText, day, month, year)) return DateOf(today);
  return RecodeDate(year, month, day);
}

TDateTime GetDateFromStr(std::string_view AText) { return GetDateFromStr(AText, Today()); }

}  // namespace kov::core
