#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kov::platform {

// Text from a request (a path, a header, a name), made safe to write into a
// log line: control characters (below 0x20 and 0x7F) become "\xNN" and a
// backslash becomes "\\", so a decoded "%0A" cannot start a forged line and
// the escaped form stays unambiguous. Other bytes, UTF-8 included, are kept.
std::string LogSafeText(std::string_view text);

// The same for text that may be of any length: at most `maxBytes` of it
// (cut before a UTF-8 sequence that would not fit whole), followed, when
// cut, by "... (N bytes)" with the whole length, so that a huge value
// cannot make a huge log line.
std::string LogSafeExcerpt(std::string_view text, size_t maxBytes);

}  // namespace kov::platform
