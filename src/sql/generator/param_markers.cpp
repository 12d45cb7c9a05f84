/*
 * Fills parameter markers in SQL text from left to right. The text before each marker and its
 * replacement move to an output buffer, and the search goes on only in what follows the marker.
 */
#include "sql/generator/param_markers.h"

#include <optional>

#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "platform/exception.h"
#include "platform/utf16.h"

namespace kov::sql {

void AddParamsToString(std::string& AString, const std::string& ParameterString) {
  // Without a '#' there is no marker (see AddDateParametersToString).
  if (AString.find('#') == std::string::npos) return;
  std::string rest = AString;
  std::string output;
  std::optional<core::TStringList> values;  // split once, on first need
  while (true) {
    const int32_t pos =
        core::StrIgnorePos(std::string_view("#PARAM"), std::string_view(rest), false, u'\'');
    if (pos == 0) break;
    // StrIgnorePos counts UTF-16 units; find the byte offset of that unit.
    const std::u16string wide = ToUtf16(rest);
    // pos counts from 1, so pos - 1 units precede the marker; their UTF-8 length exceeds pos - 1
    // once they hold a non-ASCII character.
    const size_t at = FromUtf16(std::u16string_view(wide).substr(0, pos - 1)).size();
    size_t digitsEnd = at + 6;
    int64_t n = 0;
    while (digitsEnd < rest.size() && rest[digitsEnd] >= '0' && rest[digitsEnd] <= '9') {
      // The value stops growing at ten digits, so a long run cannot overflow, yet the loop still
      // consumes every digit.
      if (n < 1000000000) n = n * 10 + (rest[digitsEnd] - '0');
      ++digitsEnd;
    }
    std::string replacement;
    if (n == 0) {
      replacement = ParameterString;
    } else {
      if (!values) {
        values.emplace();
        values->SetCommaText(ParameterString);
      }
      if (values->Count() < n) {
        // On failure the caller's string holds the unprocessed tail, starting at the marker that
        // could not be filled.
        AString = rest.substr(at);
        throw Exception("Not enough parameters " + std::to_string(n) + " requested, " +
                        std::to_string(values->Count()) + " supplied");
      }
      replacement = (*values)[static_cast<int32_t>(n - 1)];
      if (replacement.empty()) replacement = "NULL";
    }
    output += rest.substr(0, at);
    output += replacement;
    rest.erase(0, digitsEnd);
  }
  AString = output + rest;
}

}  // namespace kov::sql
