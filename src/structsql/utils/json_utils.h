#pragma once

// Typed reads of the members of a JSON query object, with defaults, and the
// engine's date text: year-month-day, "T", hours:minutes:seconds, "Z".

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/time/date_time.h"

namespace kov::structsql {

// 2024-03-05T14:07:09Z; the value is written as it is, no zone is converted.
// Raises EConvertError for a value outside years 1 to 9999 (or not finite).
std::string DateToJsonString(core::TDateTime ADateTime);
// Reads a date alone or a date and a time, separated by a blank or "T", the
// time optionally ending in "Z" (the form DateToJsonString writes). Raises
// EConvertError for text in another form.
core::TDateTime GetJSonDateFromString(const std::string& ADateString);
// The same, with the default for text in another form.
core::TDateTime GetJSonDateFromStringDefault(const std::string& ADateString,
                                             core::TDateTime ADefaultValue);

// The text of a value: a string itself, anything else its JSON text (a
// number as its digits, a boolean as "true"/"false").
std::string JsonValueText(const core::Json& AValue);

// Refuses (InvalidSQLQueryLimitException) a JSON text that nests objects
// and arrays deeper than the engine walks: its parsed value is copied and
// walked recursively. Checked on the text, before it is parsed.
void CheckJsonTextNesting(std::string_view AText);

// The array under the key, or null when the key is missing or holds no
// array (or the value is no object).
const core::Json* GetSuperArrayFromJsonObject(const core::Json& AObject, const std::string& AKey);
// The value's text (a number as its digits, a boolean as "true"/"false", an
// object or array as its JSON text) when the key exists, else the default.
std::string GetStringFromJsonObject(const core::Json& AObject, const std::string& AKey,
                                    const std::string& ADefaultValue);
// The value's text read as date text; the default when missing or unreadable.
core::TDateTime GetDateFromJsonObject(const core::Json& AObject, const std::string& AKey,
                                      core::TDateTime ADefaultValue);
// The value when it is a JSON boolean, else the default.
bool GetBooleanFromJsonObject(const core::Json& AObject, const std::string& AKey,
                              bool ADefaultValue);
// A JSON integer, or a string holding a decimal integer; else the default.
int32_t GetIntegerFromJsonObject(const core::Json& AObject, const std::string& AKey,
                                 int32_t ADefaultValue);

}  // namespace kov::structsql
