/*
 * Reads integers, floating-point numbers and booleans from text, and writes floating-point numbers
 * as text. The integer and float parsers trim blanks and take off the sign themselves before
 * std::from_chars sees the digits. ParseVariantBoolean falls back on ParseVariantFloat for
 * anything but the two words. The parsers report failure through their return value and write the
 * output argument only on success. No state is kept between calls.
 */
#include "core/variant/variant_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/text/ascii_case.h"

namespace kov::core {

namespace {

// Takes off spaces and tabs only. The result points into the caller's text and owns nothing.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a well-formed unsigned decimal ("123.45e-6") is below one in
// magnitude, judged from its digits and exponent alone.
bool DecimalMagnitudeBelowOne(std::string_view text) {
  size_t i = 0;
  int64_t order = 0;  // the power of ten of the first non-zero digit
  bool seen = false;
  while (i < text.size() && IsDecimalDigit(text[i])) {
    if (seen || text[i] != '0') {
      if (seen) ++order;
      seen = true;
    }
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    // The first non-zero digit after the point sets the order: "0.005" gives -3.
    for (int64_t place = -1; i < text.size() && IsDecimalDigit(text[i]); ++i, --place) {
      if (!seen && text[i] != '0') {
        order = place;
        seen = true;
      }
    }
  }
  // With zero digits only, the value is zero whatever the exponent says.
  if (!seen) return true;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    int64_t exponent = 0;
    // The cap keeps an exponent of many digits from overflowing int64_t while leaving it large
    // enough to decide the sign of the order.
    for (; i < text.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), 1 << 30);
    order += negative ? -exponent : exponent;
  }
  // For "123.45e-6" the first digit has order 2, the exponent makes it -4, and the value is below
  // one.
  return order < 0;
}

}  // namespace

TextNumber ParseVariantInteger(std::string_view text, int64_t& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The sign was taken off before the base prefix, so "-$10" is read as -16.
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches blank text and also a lone sign or prefix, such as "-", "$" or "0x".
  if (text.empty()) return TextNumber::Invalid;
  uint64_t magnitude = 0;
  // Parsing into an unsigned type means from_chars takes no sign of its own, so a second one, as
  // in "+-5", is invalid.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (end != text.data() + text.size()) {
    return ec == std::errc::result_out_of_range ? TextNumber::Overflow : TextNumber::Invalid;
  }
  if (ec == std::errc::result_out_of_range) return TextNumber::Overflow;
  if (ec != std::errc()) return TextNumber::Invalid;
  if (negative) {
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // with a minus and overflows without it. Subtracting from 0 in unsigned arithmetic avoids
    // negating a value int64_t cannot hold.
    if (magnitude > uint64_t{1} << 63) return TextNumber::Overflow;
    value = static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return TextNumber::Overflow;
    value = static_cast<int64_t>(magnitude);
  }
  return TextNumber::Ok;
}

bool ParseVariantFloat(std::string_view text, double& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Check the shape ourselves: from_chars would also take "inf", "nan" and
  // hexadecimal floats.
  size_t i = 0, digits = 0;
  while (i < text.size() && IsDecimalDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDecimalDigit(text[i])) ++i, ++digits;
  }
  // Digits are counted on both sides of the point, so "5." and ".5" pass and "." does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < text.size() && IsDecimalDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  double parsed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size()) {
    // Underflow to zero is fine; overflow is not a number we can hold.
    // from_chars leaves the value untouched when out of range, so the
    // text's own magnitude tells the two apart.
    if (ec == std::errc::result_out_of_range && DecimalMagnitudeBelowOne(text)) {
      parsed = 0;
    } else {
      return false;
    }
  }
  value = negative ? -parsed : parsed;
  return true;
}

bool ParseVariantBoolean(std::string_view text, bool& value) {
  // The words are tried first, as ParseVariantFloat would reject them.
  if (SameText(text, "true")) {
    value = true;
    return true;
  }
  if (SameText(text, "false")) {
    value = false;
    return true;
  }
  double d = 0;
  if (!ParseVariantFloat(text, d)) return false;
  value = d != 0;
  return true;
}

std::string FloatToText(double value, int precision) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero also equals 0, so it is written without its sign.
  if (value == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
  std::string text = buffer;
  // "1E+20" -> "1E20", "1E-05" -> "1E-5".
  const size_t e = text.find('E');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    const bool negativeExp = text[e + 1] == '-';
    // Skips the exponent's sign and leading zeros but always leaves one digit. For "1E-05", p
    // moves from the minus over the 0 to the 5.
    size_t p = e + 1;
    if (text[p] == '+' || text[p] == '-') ++p;
    while (p + 1 < text.size() && text[p] == '0') ++p;
    text = mantissa + "E" + (negativeExp ? "-" : "") + text.substr(p);
  }
  return text;
}

}  // namespace kov::core
