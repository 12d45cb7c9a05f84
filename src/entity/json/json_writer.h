#pragma once

// The compact JSON text the portal sends: no blanks or line breaks; in keys
// and strings a double quote, a backslash and a slash are escaped, the five
// control characters with a short escape as \b \t \n \f \r, and every other
// character below 32 or above 127 as \u and four lower-case hex digits per
// UTF-16 code unit (bytes that are not UTF-8 as \ufffd). Doubles have 15
// significant digits with "." and an exponent only beyond 15 integer digits
// or below 0.00001 ("1E20", "1E-6"); NaN and infinities are null. A value
// nesting deeper than the reader reads is refused (EJsonTooDeep), so every
// text written reads back.

#include <string>
#include <string_view>

#include "core/json/json_fwd.h"

namespace kov::entity {

enum class TJsonTextForm {
  Plain,
  // Every string value (not the keys) HTML-encoded first.
  HtmlEscaped,
};

// What a caller needs to place a written text inside a larger value without
// reading it again: whether the text reads back (leniently) to a value that
// writes as the very same text, and the depth of its deepest value (the top
// level is depth 0).
struct TJsonWriteFacts {
  bool readsBackSame = true;
  int deepest = 0;
};

std::string WriteJsonText(const core::Json& value, TJsonTextForm form = TJsonTextForm::Plain,
                          TJsonWriteFacts* facts = nullptr);
// Appends the value's text as it is written at the given depth inside a
// larger value (the depth limit counts from there).
void AppendJsonText(std::string& out, const core::Json& value, TJsonTextForm form, int depth);
// Appends one JSON string (quotes included) in the escaping above.
void AppendJsonString(std::string& out, std::string_view text);
// A double's JSON number text; "null" for NaN and infinities. Every text
// reads back as a finite double: beyond the largest 15-digit value below
// DBL_MAX that value is written.
std::string JsonNumberText(double value);
// A date-time as "yyyy-mm-ddThh:nn:ss" (local time, no zone); false when
// it has no such form (NaN, infinities, outside years 1 to 9999).
bool TryJsonDateText(double dateTime, std::string& text);

}  // namespace kov::entity
