#pragma once

// Text forms of numbers under the variant rules: invariant format ("." as
// decimal separator, no thousands separators), blanks around the text
// ignored.

#include <cstdint>
#include <string>
#include <string_view>

namespace kov::core {

enum class TextNumber { Ok, Invalid, Overflow };

// Decimal integer with optional sign, or hexadecimal after "$" or "0x".
TextNumber ParseVariantInteger(std::string_view text, int64_t& value);
// [sign] digits [. digits] [E [sign] digits], at least one mantissa digit;
// false for anything else, and for values beyond the double range.
bool ParseVariantFloat(std::string_view text, double& value);
// "True" or "False" in any letter case, or a number (non-zero is true).
bool ParseVariantBoolean(std::string_view text, bool& value);
// Shortest general form with `precision` significant digits: "1.5", "1E20",
// "1E-5", "NAN", "INF", "-INF".
std::string FloatToText(double value, int precision);

}  // namespace kov::core
