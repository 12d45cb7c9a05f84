#pragma once

// Small conversions the portal's pages and page actions share: the search
// operators' browser script, flags as "1"/"0", dates and numbers read and
// written with explicit separators, and backslashes escaped for scripts.
// Conversions that fail raise EConvertError.
//
// Thread-safe: pure functions (the operator list is read-only after start-up).

#include <string>

#include "core/time/date_time.h"

namespace kov::gateway {

class TKvpCommon {
 public:
  // "KovSelectionOperatorsArr[i] = 'op';\r\n" for each configured search
  // operator (op a script literal, as web::JsLiteral writes it), i from 0;
  // empty when none is configured.
  static std::string GetSelectionOptionsArrayJavascriptCode();
  // A "..._BIT" name: the portal's yes/no flag columns.
  static bool FieldIsBoolean(const std::string& AFieldName);
  static std::string BoolToIntAsStr(bool ABool);
  // The date of a text in ADateFormat (the order of its d, m and y letters)
  // with ADateSeparator between the parts.
  static core::TDateTime StrToDate(const std::string& ADateStr, const std::string& ADateFormat,
                                   const std::string& ADateSeparator);
  static core::TDateTime UKStrToDate(const std::string& ADateStr);
  // Up to 15 significant digits, ADecimalSeparator as the decimal point.
  static std::string FloatToStr(double AFloat, char ADecimalSeparator);
  static double StrToFloat(const std::string& AJSStr, char ADecimalSeparator);
  static double StrToFloatDef(const std::string& AJSStr, double ADefValue, char ADecimalSeparator);
  static core::TDateTime GetDate(int32_t ADate, int32_t AMonth, int32_t AYear);
  // Every backslash doubled, for a text embedded in a script string.
  static std::string GetEscapeCharStr(const std::string& AStr);
};

}  // namespace kov::gateway
