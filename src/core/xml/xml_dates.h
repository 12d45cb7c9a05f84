#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/time/date_time.h"

// Dates that browser pages send as day/month/year texts.
namespace kov::core {

// The text is split at "/" (runs of blanks and control characters also
// separate parts; a double-quoted part stays whole). Exactly three parts are
// read as whole numbers day, month and year, taken as written (3/11/14 lies
// in the year 14); any other number of parts gives the date zero. A part that
// is not a whole number, or a date that does not exist, raises EConvertError.
TDateTime GetDateFromXmlString(std::string_view ADate);

// The same split; three parts give that date, any other count gives today
// (the date of `today`, no time).
TDateTime GetDateFromStr(std::string_view AText, TDateTime today);
// As above with the current date.
TDateTime GetDateFromStr(std::string_view AText);

// The three parts of a day/month/year text, split as above; false when the
// text does not have exactly three parts.
bool SplitDayMonthYear(std::string_view AText, std::string& ADay, std::string& AMonth,
                       std::string& AYear);
// The date of the parts; EConvertError "Invalid argument to date encode"
// when they form no date of the years 1 to 9999.
TDateTime EncodeDayMonthYear(int32_t AYear, int32_t AMonth, int32_t ADay);
// The current local date, no time: the date of LocalNow
// (core/log/core_log.h).
TDateTime TodayDate();

}  // namespace kov::core
