/*
 * Runs a table of inputs through JSStringEscape and compares each result with the exact escaped
 * text.
 */
#include "core/text/web_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace kov::core {
namespace {

TEST(JSStringEscape, NothingEndsTheLiteralOrTheScript) {
  struct Case {
    std::string in, out;
  };
  // The length 12 keeps the zero byte in the input; the literal is split so that \x07 does not
  // take the "de" of "del" as hex digits.
  const Case cases[] = {
      {"plain text é", "plain text é"},
      {"it's \"q\"", "it\\'s \\\"q\\\""},
      {"back\\slash", "back\\\\slash"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"</script><b>&", "\\x3C/script\\x3E\\x3Cb\\x3E\\x26"},
      {std::string("nul\0bel\x07" "del\x7F", 12), "nul\\x00bel\\x07del\\x7F"},
      {"line\u2028para\u2029", "line\\u2028para\\u2029"},
      {"\xE2\x80", "\xE2\x80"},  // a cut-off sequence is copied
  };
  for (const Case& c : cases) EXPECT_EQ(JSStringEscape(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kov::core
