/*
 * Checks that a font family is found by its whole name in any letter case, first in a given list
 * and then among the installed fonts.
 */
#include "core/locale/font_exists.h"

#include <gtest/gtest.h>

#include "platform/text/font_list.h"

namespace kov::core {
namespace {

TEST(fontExists, ComparesNamesWithoutRegardToCase) {
  const std::vector<std::string> families = {"DejaVu Sans", "Liberation Serif"};
  EXPECT_TRUE(fontExists("dejavu SANS", families));
  EXPECT_TRUE(fontExists("Liberation Serif", families));
  EXPECT_FALSE(fontExists("DejaVu", families));
  EXPECT_FALSE(fontExists("", families));
  // An empty name is refused even when the list holds an empty entry.
  EXPECT_FALSE(fontExists("", {""}));
}

TEST(fontExists, FindsAnInstalledFont) {
  const auto& installed = platform::InstalledFontFamilies();
  if (installed.empty()) GTEST_SKIP() << "no fonts installed";
  std::string upper = installed.front();
  // Only ASCII letters are raised, so multi-byte characters in a family name stay intact.
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  EXPECT_TRUE(fontExists(upper));
  EXPECT_FALSE(fontExists("No Such Font Family 4242"));
  EXPECT_FALSE(fontExists(""));
}

}  // namespace
}  // namespace kov::core
