#pragma once

// JSON as text: strings quoted and escaped, and the placeholder for a JSON
// part that has nothing to say.

#include <string>
#include <string_view>

namespace kov::core {

// The text as one JSON string: in double quotes, with the quote, the
// backslash and the control characters escaped. Text that is not UTF-8 is
// refused (nlohmann::json::type_error).
std::string JsonQuoted(std::string_view text);

// "{}" for an empty text, otherwise the text itself: a JSON part that may
// be left empty by its maker.
std::string StringToJson(std::string_view str);

}  // namespace kov::core
