/*
 * Builds the escaped text in a single pass over the bytes. The two line separators are recognised
 * first as whole three-byte UTF-8 sequences; other bytes from 0x80 up are copied as they are, so
 * the remaining UTF-8 text survives.
 */
#include "server/web/js_escape.h"

namespace kov::server {

std::string JSStringEscape(std::string_view AString) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(AString.size());
  for (size_t i = 0; i < AString.size(); ++i) {
    // Unsigned, so that high bytes do not pass for control characters in the comparison with 0x20.
    const auto c = static_cast<unsigned char>(AString[i]);
    // U+2028 and U+2029 end a line inside older script engines' literals.
    if (c == 0xE2 && i + 2 < AString.size() && static_cast<unsigned char>(AString[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(AString[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(AString[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(AString[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips two bytes of the sequence; the loop's own step skips the third.
      i += 2;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
          out += "\\x";
          // The high half of the byte, then the low: "<" is 0x3C and becomes \x3C.
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

}  // namespace kov::server
