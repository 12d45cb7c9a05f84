#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kov::platform {

// Text from a request (a path, a header, a name), made safe to write into a
// log line: control characters (below 0x20 and 0x7F) and bytes that are not
// part of valid UTF-8 become "\xNN", the characters that change how a line
// reads (C1 controls, U+2028 and U+2029, the bidirectional controls U+061C,
// U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069) become "\uNNNN",
// and a backslash becomes "\\", so a decoded "%0A" cannot start a forged
// line, the log stays valid UTF-8 and the escaped form stays unambiguous.
// Other characters are kept.
std::string LogSafeText(std::string_view text);

// The same for text that may be of any length: at most `maxBytes` of it
// (cut before a UTF-8 sequence that would not fit whole), followed, when
// cut, by "... (N bytes)" with the whole length, so that a huge value
// cannot make a huge log line.
std::string LogSafeExcerpt(std::string_view text, size_t maxBytes);

}  // namespace kov::platform
