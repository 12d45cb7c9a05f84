// Request text made safe for a log line.
#include <gtest/gtest.h>

#include "platform/text/log_text.h"

namespace kov::platform {
namespace {

TEST(LogSafeText, ControlCharactersAndBackslashesAreEscapedOtherBytesKept) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"/plain/path?x=1", "/plain/path?x=1"},
      {"/a\n2026-12-14 ERROR forged", "/a\\x0A2026-12-14 ERROR forged"},
      {"\r\t\x1b[31m", "\\x0D\\x09\\x1B[31m"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7F"},
      {"C:\\x0A", "C:\\\\x0A"},  // a literal "\x0A" stays distinct from an escaped line end
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogSafeText(c.in), c.out) << c.in;
}

// A log line stays valid UTF-8 and reads on screen as it is stored: bytes
// outside UTF-8 and the characters that reorder or break a line are written
// as escapes; a real U+FFFD is kept.
TEST(LogSafeText, InvalidUtf8AndCharactersThatDisguiseALineAreEscaped) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"admin\xe2\x80\xae.exe", "admin\\u202E.exe"},       // RIGHT-TO-LEFT OVERRIDE
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},  // isolates
      {"\xe2\x80\x8f\xd8\x9c", "\\u200F\\u061C"},
      {"a\xe2\x80\xa8" "b", "a\\u2028b"},               // LINE SEPARATOR
      {"\xc2\x85", "\\u0085"},                            // NEXT LINE (C1)
      {"\xff\xfe" "A", "\\xFF\\xFEA"},
      {"\xc3", "\\xC3"},                                  // cut short
      {"\xc0\xaf", "\\xC0\\xAF"},                         // overlong "/"
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                // a surrogate
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},                   // U+FFFD itself
      {"\xf0\x9f\x98\x80 \xe6\x97\xa5", "\xf0\x9f\x98\x80 \xe6\x97\xa5"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogSafeText(c.in), c.out) << c.in;
}

TEST(LogSafeExcerpt, CutsLongTextAtACharacterAndSaysHowLongItWas) {
  const std::string huge(5 * 1024 * 1024, 'a');
  const struct {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"abcdefghijk", 4, "abcd... (11 bytes)"},
      // "\xc3\xa9" would be cut through at 4: the whole character goes.
      {"caf\xc3\xa9s", 4, "caf... (6 bytes)"},
      {"\r\nforged line", 3, "\\x0D\\x0Af... (13 bytes)"},
      {huge, 64, std::string(64, 'a') + "... (5242880 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogSafeExcerpt(c.in, c.max), c.out) << c.in.substr(0, 20);
}

}  // namespace
}  // namespace kov::platform
