#include "platform/text/log_text.h"

namespace kov::platform {

std::string LogSafeText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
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
