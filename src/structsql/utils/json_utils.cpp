/*
 * Reads typed values out of a parsed JSON query and converts dates to and from its text form. The
 * readers with a default look the key up through Member and fall back rather than raise when the
 * value does not fit, while DateToJsonString and GetJSonDateFromString raise. The date readers
 * share TryJsonDate, so they accept the same forms. CheckJsonTextNesting works on raw text and has
 * to run before the parser does.
 */
#include "structsql/utils/json_utils.h"

#include <charconv>

#include "entity/json/json_writer.h"
#include "platform/convert_error.h"
#include "structsql/errors/engine_exceptions.h"

namespace kov::structsql {

namespace {

// The member under the key; null when the value is no object or lacks it.
const core::Json* Member(const core::Json& AObject, const std::string& AKey) {
  if (!AObject.is_object()) return nullptr;
  auto it = AObject.find(AKey);
  return it == AObject.end() ? nullptr : &*it;
}

// Works on its own copy of the text: "2024-03-05T14:07:09Z" becomes "2024-03-05 14:07:09" before
// it is converted. The length test comes before the dash tests, so positions 4 and 7 exist when
// they are read.
bool TryJsonDate(std::string text, core::TDateTime& result) {
  // The written form: a "T" between date and time and a "Z" after the time.
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  if (text.size() > 10 && text.back() == 'Z') text.pop_back();
  // A date must lead: a time alone is not a JSON date.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  return core::TryTextToDateTime(text, result);
}

}  // namespace

// Counts open brackets in a single pass without recursion, so the check itself cannot exhaust the
// stack on deep input. Brackets inside strings are text and do not count. Whether the brackets
// match is not checked here.
void CheckJsonTextNesting(std::string_view AText) {
  constexpr int32_t kMaxTextNesting = 512;
  int32_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // Level 512 still passes; the bracket that opens level 513 raises.
      if (++depth > kMaxTextNesting) {
        throw InvalidSQLQueryLimitException("The query nests deeper than " +
                                            std::to_string(kMaxTextNesting) + " levels");
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

std::string DateToJsonString(core::TDateTime ADateTime) {
  std::string text;
  // The "Z" is added only after the conversion succeeded, so no partial text gets out.
  if (!entity::TryJsonDateText(ADateTime, text))
    throw EConvertError("The date " + std::to_string(ADateTime) + " is out of the range that can be written");
  return text + "Z";
}

core::TDateTime GetJSonDateFromString(const std::string& ADateString) {
  core::TDateTime result = 0;
  if (!TryJsonDate(ADateString, result)) {
    throw EConvertError("'" + ADateString + "' is not a valid date and time");
  }
  return result;
}

core::TDateTime GetJSonDateFromStringDefault(const std::string& ADateString,
                                             core::TDateTime ADefaultValue) {
  core::TDateTime result = 0;
  return TryJsonDate(ADateString, result) ? result : ADefaultValue;
}

std::string JsonValueText(const core::Json& AValue) {
  return AValue.is_string() ? AValue.get<std::string>() : entity::WriteJsonText(AValue);
}

const core::Json* GetSuperArrayFromJsonObject(const core::Json& AObject, const std::string& AKey) {
  const core::Json* value = Member(AObject, AKey);
  return value != nullptr && value->is_array() ? value : nullptr;
}

std::string GetStringFromJsonObject(const core::Json& AObject, const std::string& AKey,
                                    const std::string& ADefaultValue) {
  const core::Json* value = Member(AObject, AKey);
  return value == nullptr ? ADefaultValue : JsonValueText(*value);
}

core::TDateTime GetDateFromJsonObject(const core::Json& AObject, const std::string& AKey,
                                      core::TDateTime ADefaultValue) {
  const core::Json* value = Member(AObject, AKey);
  if (value == nullptr) return ADefaultValue;
  // The value goes through its text form, so a JSON null becomes "null" and the number 20240305
  // eight digits; both are too short for a date and give the default.
  return GetJSonDateFromStringDefault(GetStringFromJsonObject(AObject, AKey, {}), ADefaultValue);
}

bool GetBooleanFromJsonObject(const core::Json& AObject, const std::string& AKey,
                              bool ADefaultValue) {
  const core::Json* value = Member(AObject, AKey);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : ADefaultValue;
}

int32_t GetIntegerFromJsonObject(const core::Json& AObject, const std::string& AKey,
                                 int32_t ADefaultValue) {
  const core::Json* value = Member(AObject, AKey);
  if (value == nullptr) return ADefaultValue;
  if (value->is_number_integer()) {
    // A number beyond 32 bits is not one of this reader's integers.
    const int64_t number = value->is_number_unsigned() && value->get<uint64_t>() > INT64_MAX
                               ? INT64_MAX
                               : value->get<int64_t>();
    // An unsigned value above INT64_MAX was lowered to it rather than wrapped negative, so it
    // still fails this range test. 3000000000 gives the default, not a truncated number.
    return number >= INT32_MIN && number <= INT32_MAX ? static_cast<int32_t>(number)
                                                      : ADefaultValue;
  }
  // A number with a fraction or exponent, such as 5.0, is not an integer to the parser and ends
  // here with the default.
  if (!value->is_string()) return ADefaultValue;
  const std::string& text = value->get_ref<const std::string&>();
  int32_t number = 0;
  // Reading stops at the first character that does not fit, so the end must be the text's end:
  // "-12" is read, while "12a", " 12" and "+12" give the default, as does a number beyond 32 bits.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? number
                                                                                   : ADefaultValue;
}

}  // namespace kov::structsql
