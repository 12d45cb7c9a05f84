#include "gateway/kov_data_utils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/xml/xml_dates.h"
#include "platform/convert_error.h"

namespace kov::gateway {

namespace {

int32_t PartAsInteger(const std::string& APart) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(APart.c_str(), &end, 10);
  if (APart.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
    throw EConvertError("'" + APart + "' is not a valid integer value");
  return static_cast<int32_t>(value);
}

}  // namespace

bool IsStringField(core::TFieldType AFieldType) {
  return AFieldType == core::ftString || AFieldType == core::ftWideString;
}

core::TDateTime GetDateFromStrDef(const std::string& ADate, core::TDateTime ADefault) {
  std::string day, month, year;
  if (!core::SplitDayMonthYear(ADate, day, month, year)) return ADefault;
  const core::TDateTime date =
      core::EncodeDayMonthYear(PartAsInteger(year), PartAsInteger(month), PartAsInteger(day));
  // The default's time of day stays (dates before 1899 count their days
  // backwards, the time forwards).
  const double time = std::fabs(ADefault - std::trunc(ADefault));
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
