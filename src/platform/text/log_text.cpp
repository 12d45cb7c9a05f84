#include "platform/text/log_text.h"

#include "platform/utf16.h"

namespace kov::platform {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Characters that are valid UTF-8 but change how a log line reads: the C1
// controls, the line and paragraph separators, and the bidirectional
// controls, which reorder the text around them on screen (a name ending in
// U+202E shows the rest of its line reversed).
bool DisguisesLine(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

void AppendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string LogSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F)
        AppendByteEscape(out, byte);
      else if (byte == '\\')
        out += "\\\\";
      else
        out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(text, pos);
    if (pos == start + 1) {
      // A byte that starts no valid sequence (a lone U+FFFD is three).
      AppendByteEscape(out, byte);
    } else if (DisguisesLine(cp)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0x0F];
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string LogSafeExcerpt(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return LogSafeText(text);
  size_t cut = maxBytes;
  // Back over continuation bytes to the start of the sequence cut through.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return LogSafeText(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace kov::platform
