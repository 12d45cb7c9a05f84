#pragma once

#include <string>
#include <string_view>

namespace kov::platform {

// Text from a request (a path, a header, a name), made safe to write into a
// log line: control characters (below 0x20 and 0x7F) become "\xNN" and a
// backslash becomes "\\", so a decoded "%0A" cannot start a forged line and
// the escaped form stays unambiguous. Other bytes, UTF-8 included, are kept.
std::string LogSafeText(std::string_view text);

}  // namespace kov::platform
