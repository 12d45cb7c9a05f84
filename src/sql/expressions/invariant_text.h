#pragma once

// Texts written into SQL statements. They never depend on the process
// locale: dates use English month abbreviations and ":" between hours and
// minutes, numbers "." as the decimal separator and no thousands separator.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/time/date_time.h"

namespace kov::sql {

// "dd-mmm-yyyy", for example "05-Jan-2024".
std::string InvariantDateText(core::TDateTime dt);
// "dd-mmm-yyyy hh:nn".
std::string InvariantDateTimeText(core::TDateTime dt);
// The shortest general form with 15 significant digits: "1.5", "1E20".
std::string InvariantFloatText(double value);

// The text as a 32-bit integer, or as a floating-point number with "." as
// decimal separator; EConvertError when it is not one.
int32_t TextToInt32(const std::string& text);
double TextToFloat(const std::string& text);

// Whether a text is an invariant decimal number: optional sign, digits,
// optional fraction and exponent.
bool IsInvariantNumber(std::string_view text);
// Whether a text is a whole decimal number with an optional sign.
bool IsInvariantInteger(std::string_view text);
// Whether a text is one single-quoted SQL literal, inner quotes doubled.
bool IsQuotedLiteral(std::string_view text);

// A value that came from outside the schema may only be a number, a quoted
// literal or NULL (any case), so that it cannot change what the statement
// does. Blanks around it are allowed; the empty text stands for NULL.
bool IsSafeSqlValue(std::string_view text);

// Raises an exception naming `what` unless every value of the comma text
// (as a string list reads it) is safe.
void CheckSafeSqlValues(const std::string& commaText, const std::string& what);
// Raises an exception naming `what` unless the value is safe.
void CheckSafeSqlValue(const std::string& value, const std::string& what);

}  // namespace kov::sql
