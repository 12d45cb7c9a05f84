#pragma once

// Day/month/year texts of the browser read as dates, and the string field
// types. Thread-safe: pure functions.

#include <string>

#include "core/field_type.h"
#include "core/time/date_time.h"

namespace kov::gateway {

// The string and wide-string dataset types.
bool IsStringField(core::TFieldType AFieldType);
// Three "/"-separated parts read as day, month and year (keeping ADefault's
// time of day); ADefault for any other number of parts. A part that is no
// integer or a date that does not exist raises EConvertError.
core::TDateTime GetDateFromStrDef(const std::string& ADate, core::TDateTime ADefault);
// The same with today (midnight) as the default.
core::TDateTime GetDateFromStr(const std::string& ADate);
// Whether the text is a day/month/year date that exists; never raises, so
// "1/13/2025" is simply not one.
bool StrIsValidDate(const std::string& ADate);

}  // namespace kov::gateway
