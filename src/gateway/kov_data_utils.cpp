/*
 * Reads slash-separated browser dates through one parser, GetDateFromStrDef. GetDateFromStr gives
 * it today as the default, while StrIsValidDate gives it -1 and turns a conversion error into
 * false.
 */
#include "gateway/kov_data_utils.h"

#include <cmath>

#include "core/xml/xml_dates.h"
#include "gateway/text_numbers.h"
#include "platform/convert_error.h"

namespace kov::gateway {

bool IsStringField(core::TFieldType AFieldType) {
  return AFieldType == core::ftString || AFieldType == core::ftWideString;
}

core::TDateTime GetDateFromStrDef(const std::string& ADate, core::TDateTime ADefault) {
  std::string day, month, year;
  if (!core::SplitDayMonthYear(ADate, day, month, year)) return ADefault;
  const core::TDateTime date =
      core::EncodeDayMonthYear(TextToInt32(year), TextToInt32(month), TextToInt32(day));
  // The default's time of day stays (dates before 1899 count their days
  // backwards, the time forwards).
  const double time = std::fabs(ADefault - std::trunc(ADefault));
  // With a default of 1.25, a date of 10 gives 10.25 and a date of -10 gives -10.25, both at six
  // in the morning.
  return date >= 0 ? date + time : date - time;
}

core::TDateTime GetDateFromStr(const std::string& ADate) {
  return GetDateFromStrDef(ADate, core::TodayDate());
}

bool StrIsValidDate(const std::string& ADate) {
  try {
    return GetDateFromStrDef(ADate, -1) > -1;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace kov::gateway
