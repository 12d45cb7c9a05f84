/*
 * Collects the family names of the fonts fontconfig knows into a set, which drops duplicates and
 * leaves them in byte order, so a regular and a bold cut of one family add one name. The deleters
 * release the fontconfig objects on every path out.
 */
#include "platform/text/font_list.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <set>

namespace kov::platform {

namespace {

struct ConfigFree {
  void operator()(FcConfig* p) const { FcConfigDestroy(p); }
};
struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* p) const { FcObjectSetDestroy(p); }
};
struct FontSetFree {
  void operator()(FcFontSet* p) const { FcFontSetDestroy(p); }
};

std::vector<std::string> ReadFamilies() {
  std::unique_ptr<FcConfig, ConfigFree> config(FcInitLoadConfigAndFonts());
  if (!config) return {};
  // An empty pattern matches every font; the object set limits the answer to family names.
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return {};
  std::unique_ptr<FcFontSet, FontSetFree> fonts(
      FcFontList(config.get(), pattern.get(), objects.get()));
  std::set<std::string> families;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    // A font may carry its family name in several languages.
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
         ++n) {
      // The string belongs to the pattern, so it is copied before the font set is freed.
      families.insert(reinterpret_cast<const char*>(family));
    }
  }
  return {families.begin(), families.end()};
}

}  // namespace

const std::vector<std::string>& InstalledFontFamilies() {
  // A failed read yields an empty list, which is kept too.
  static const std::vector<std::string> families = ReadFamilies();
  return families;
}

}  // namespace kov::platform
