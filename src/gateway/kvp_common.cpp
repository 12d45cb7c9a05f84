/*
 * Converts flags, dates and numbers between text and values for pages and scripts, with separators
 * passed in by the caller. UKStrToDate is StrToDate with a fixed format, and StrToFloatDef is
 * StrToFloat with a conversion error turned into the default. The number readers work on a copy of
 * the text, so their error messages quote the input as it was given.
 */
#include "gateway/kvp_common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/text/ascii_case.h"
#include "core/text/web_encoding.h"
#include "gateway/field_metadata.h"
#include "gateway/text_numbers.h"
#include "platform/convert_error.h"
#include "server/settings/server_globals.h"

namespace kov::gateway {

std::string TKvpCommon::GetSelectionOptionsArrayJavascriptCode() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // Without server globals the script is empty, the same as with no operators.
  if (globals == nullptr) return std::string();
  std::string code;
  for (int32_t i = 0; i < globals->FSearchOperators.Count(); ++i)
    // The operator texts are settings: written as script literals by the
    // portal's one escaper, so a quote or backslash in one cannot end the
    // string early.
    code += "KovSelectionOperatorsArr[" + std::to_string(i) + "] = '" +
            core::JSStringEscape(globals->FSearchOperators[i]) + "';\r\n";
  return code;
}

bool TKvpCommon::FieldIsBoolean(const std::string& AFieldName) {
  // The qualifier matters: an unqualified call would find this member again and recurse without
  // end.
  return gateway::FieldIsBoolean(AFieldName);
}

std::string TKvpCommon::BoolToIntAsStr(bool ABool) { return ABool ? "1" : "0"; }

core::TDateTime TKvpCommon::StrToDate(const std::string& ADateStr, const std::string& ADateFormat,
                                      const std::string& ADateSeparator) {
  // The order of the parts is the order of the format's d, m and y runs.
  std::string order;
  // Only the first of each letter counts, so "dd/mm/yyyy" gives "DMY" and "yyyy-mm-dd" gives
  // "YMD".
  for (char c : core::UpperAscii(ADateFormat))
    if ((c == 'D' || c == 'M' || c == 'Y') && order.find(c) == std::string::npos) order += c;
  int32_t parts[3] = {0, 0, 0};
  size_t start = 0;
  const std::string text = ADateStr;
  for (int i = 0; i < 3; ++i) {
    // The last part runs to the end of the text, so "1/2/2025/3" leaves "2025/3" as its third
    // part.
    const size_t at = i < 2 ? text.find(ADateSeparator, start) : text.size();
    // The npos test comes first because the length passed to substr is computed from at. A format
    // lacking one of the three letters fails here too, before order[i] is read below.
    if (at == std::string::npos || ADateSeparator.empty() ||
        !TryTextToInt32(text.substr(start, at - start), parts[i]) || order.size() != 3)
      throw EConvertError("'" + ADateStr + "' is not a valid date");
    start = at + ADateSeparator.size();
  }
  int32_t day = 0, month = 0, year = 0;
  // With "DMY", "3/4/2025" sets day 3 and month 4; with "MDY" it sets month 3 and day 4.
  for (int i = 0; i < 3; ++i) (order[i] == 'D' ? day : order[i] == 'M' ? month : year) = parts[i];
  core::TDateTime result = 0;
  if (!core::TryEncodeDate(year, month, day, result))
    throw EConvertError("'" + ADateStr + "' is not a valid date");
  return result;
}

core::TDateTime TKvpCommon::UKStrToDate(const std::string& ADateStr) {
  return StrToDate(ADateStr, "dd/mm/yyyy", "/");
}

std::string TKvpCommon::FloatToStr(double AFloat, char ADecimalSeparator) {
  char buffer[64];
  // Fifteen digits hide binary rounding: 0.1 + 0.2 is written "0.3". From 1E+15 up the exponent
  // form is used.
  std::snprintf(buffer, sizeof buffer, "%.15G", AFloat);
  std::string text = buffer;
  for (char& c : text)
    if (c == '.') c = ADecimalSeparator;
  return text;
}

double TKvpCommon::StrToFloat(const std::string& AJSStr, char ADecimalSeparator) {
  std::string text = AJSStr;
  for (char& c : text) {
    if (c == ADecimalSeparator) {
      c = '.';
    } else if (c == '.' && ADecimalSeparator != '.') {
      // With ',' as the separator "1,5" is read as 1.5, but "1.5" is refused rather than taken as
      // a number.
      throw EConvertError("'" + AJSStr + "' is not a valid floating point value");
    }
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // An empty text needs its own test, since strtod stops at its end and gives 0. The end test
  // refuses trailing text such as "12a", and isfinite refuses "inf", "nan" and overflow such as
  // "1e999".
  if (text.empty() || *end != '\0' || !std::isfinite(value))
    throw EConvertError("'" + AJSStr + "' is not a valid floating point value");
  return value;
}

double TKvpCommon::StrToFloatDef(const std::string& AJSStr, double ADefValue,
                                 char ADecimalSeparator) {
  try {
    return StrToFloat(AJSStr, ADecimalSeparator);
  } catch (const EConvertError&) {
    return ADefValue;
  }
}

core::TDateTime TKvpCommon::GetDate(int32_t ADate, int32_t AMonth, int32_t AYear) {
  core::TDateTime result = 0;
  if (!core::TryEncodeDate(AYear, AMonth, ADate, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

std::string TKvpCommon::GetEscapeCharStr(const std::string& AStr) {
  std::string out;
  for (char c : AStr) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out;
}

}  // namespace kov::gateway
