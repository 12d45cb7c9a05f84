/*
 * Fills placeholders in a JSON text, one pass over the whole text for each parameter.
 * FormatWithOneString builds the placeholder from the parameter's name, and Process scans for it
 * while tracking whether the position is inside a JSON string. That state decides whether the
 * value is escaped as string content or has to be a bare JSON scalar.
 */
#include "structsql/template/template_processor.h"

#include <cctype>

#include "core/json/json.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "entity/json/json_writer.h"
#include "platform/convert_error.h"
#include "structsql/errors/engine_exceptions.h"

namespace kov::structsql {

namespace {

[[noreturn]] void BadFormat(const std::string& AFormat) {
  throw EConvertError("Format '" + AFormat + "' invalid or incompatible with argument");
}

// Reads decimal digits at i; -1 when there are none.
int32_t ReadNumber(const std::string& AText, size_t& i) {
  if (i >= AText.size() || !std::isdigit(static_cast<unsigned char>(AText[i]))) return -1;
  int32_t n = 0;
  while (i < AText.size() && std::isdigit(static_cast<unsigned char>(AText[i]))) {
    // The check runs before the next digit is added, so n ends at 1000009 at most, well within
    // int32_t.
    if (n > 100000) throw EConvertError("Format width too large");
    n = n * 10 + (AText[i++] - '0');
  }
  return n;
}

bool IsJsonScalar(const std::string& AValue) {
  // With exceptions switched off, a text that does not parse comes back as a discarded value
  // instead of throwing. Strings, arrays and objects parse but are turned down by the type tests.
  const core::Json value = core::Json::parse(AValue, nullptr, false);
  return !value.is_discarded() && (value.is_number() || value.is_boolean() || value.is_null());
}

// The value as the content of a JSON string, without the quotes.
std::string StringContent(const std::string& AValue) {
  std::string quoted;
  entity::AppendJsonString(quoted, AValue);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

std::string FormatWithOneString(const std::string& AFormat, const std::string& AArgument) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < AFormat.size(); ++i) {
    if (AFormat[i] != '%') {
      out += AFormat[i];
      continue;
    }
    ++i;
    if (i < AFormat.size() && AFormat[i] == '%') {
      out += '%';
      continue;
    }
    if (used) BadFormat(AFormat);
    used = true;
    // An explicit argument index may only name the one argument.
    size_t mark = i;
    const int32_t index = ReadNumber(AFormat, i);
    if (i < AFormat.size() && AFormat[i] == ':') {
      if (index > 0) BadFormat(AFormat);
      ++i;
    } else {
      // Without a colon the digits were the width, not an index, so the scan goes back to read
      // them again: in "%5s" the 5 is the width, in "%0:5s" the 0 is the index.
      i = mark;
    }
    const bool left = i < AFormat.size() && AFormat[i] == '-';
    if (left) ++i;
    const int32_t width = ReadNumber(AFormat, i);
    int32_t precision = -1;
    if (i < AFormat.size() && AFormat[i] == '.') {
      ++i;
      precision = ReadNumber(AFormat, i);
    }
    if (i >= AFormat.size() || core::UpperAsciiChar(AFormat[i]) != 'S') BadFormat(AFormat);
    // Precision cuts the text before width pads it, so "%-5.2s" with "abcd" gives "ab" and three
    // spaces. Both count bytes.
    std::string text = precision >= 0 && static_cast<size_t>(precision) < AArgument.size()
                           ? AArgument.substr(0, static_cast<size_t>(precision))
                           : AArgument;
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
      const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

// Each pass works on the result of the one before, so the order of the list matters.
std::string TStructuredSQLTemplateProcessor::Process(const std::string& AQuery) {
  std::string result = AQuery;
  if (FReplacements == nullptr) return result;
  for (int32_t r = 0; r < FReplacements->Count(); ++r) {
    const std::string placeholder = FormatWithOneString(FFormat, FReplacements->Names(r));
    // An empty placeholder would match everywhere and move i by nothing, so the loop below would
    // never end.
    if (placeholder.empty()) continue;
    const std::string value = FReplacements->ValueFromIndex(r);
    const std::string upperPlaceholder = core::UpperAscii(placeholder);
    std::string next;
    bool inString = false;
    for (size_t i = 0; i < result.size();) {
      if (result.size() - i >= placeholder.size() &&
          core::SameText(std::string_view(result).substr(i, placeholder.size()), upperPlaceholder)) {
        if (inString) {
          next += StringContent(value);
        } else if (value.empty() || IsJsonScalar(value)) {
          next += value;
        } else {
          throw InvalidSQLQueryWrongFormat("The value of template parameter " +
                                           FReplacements->Names(r) +
                                           " is not a JSON number, true, false or null");
        }
        // The value went into next, not result, so this pass neither scans it again nor lets it
        // change inString.
        i += placeholder.size();
        continue;
      }
      const char c = result[i];
      next += c;
      // A backslash and the character after it are copied as a pair, so an escaped quote does not
      // end the string.
      if (inString && c == '\\' && i + 1 < result.size()) {
        next += result[++i];
      } else if (c == '"') {
        inString = !inString;
      }
      ++i;
    }
    result = std::move(next);
  }
  return result;
}

}  // namespace kov::structsql
