/*
 * Finds a font name by scanning the family names in order; the one-argument form asks the platform
 * for the list at each call.
 */
#include "core/locale/font_exists.h"

#include "platform/text/font_list.h"

namespace kov::core {

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Folds only A to Z, so the bytes of non-ASCII letters must match exactly.
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

bool fontExists(std::string_view fontName, const std::vector<std::string>& families) {
  if (fontName.empty()) return false;
  for (const std::string& family : families) {
    if (SameNoCase(family, fontName)) return true;
  }
  return false;
}

bool fontExists(std::string_view fontName) {
  return fontExists(fontName, platform::InstalledFontFamilies());
}

}  // namespace kov::core
