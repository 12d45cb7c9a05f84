#pragma once

#include <string>
#include <string_view>

namespace kov::server {

// The text as it may stand between quotes (single or double) of a script
// literal inside an HTML page: backslash, both quotes, "<", ">" and "&", every
// control character and U+2028/U+2029 become escapes, so the text can
// neither end the literal nor the script element.
std::string JSStringEscape(std::string_view AString);

}  // namespace kov::server
