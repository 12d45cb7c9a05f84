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

}  // namespace
}  // namespace kov::platform
