#pragma once

// Conversion of a user's free-text search into a full-text query literal:
// words joined by ",", the query operators AND, OR, NEAR, WITHIN and NOT
// escaped in braces, "ADV:" passing the rest through as typed.

#include <string>

namespace kov::sql {

// Words are runs of the ASCII letters and digits (the Oracle Text form).
std::string orclDeGoogle(const std::string& GFStr);
// Words are runs of the UTF-16 units for which AlphaNumeric holds.
std::string SQLDeGoogle(const std::string& GFStr);
// A Unicode letter or number, or a spacing or non-spacing mark; a surrogate
// unit on its own is none of these.
bool AlphaNumeric(char16_t Achr);

}  // namespace kov::sql
