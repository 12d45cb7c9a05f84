/*
 * Builds the list of links from one numbered section of a settings file and hands them out by
 * index. Both ways in pass through AddLink, so no stored link has an empty caption.
 */
#include "server/lists/ext_links.h"

#include "server/settings/settings_file.h"

namespace kov::server {

void TKvpExtLinks::AddLink(const std::string& ACaption, const std::string& AAddress,
                           bool AOpenInNewWindow, const std::string& AVisibilityJsFunction) {
  if (ACaption.empty()) return;
  FLinksArray.push_back(TKvpExtLinkRec{ACaption, AAddress, AOpenInNewWindow, AVisibilityJsFunction});
}

void TKvpExtLinks::AddLinksFromSection(const std::string& AIniFilePath,
                                       const std::string& ASection) {
  if (ASection.empty()) return;
  TSettingsFile ini(AIniFilePath, nullptr);
  if (!ini.FileExists() || !ini.SectionExists(ASection)) return;
  // A link needs its caption, so the links end at the last LinkCaption<i>
  // present however large "count" is.
  const int32_t count = ini.ReadInteger(ASection, "count", 0);
  // With a count of 1000 but captions only at 0 and 2, the loop runs from 0 to 2, and AddLink
  // skips number 1 for its empty caption.
  const int32_t last = ini.LastNumberedKey(ASection, "LinkCaption", 0, count - 1);
  for (int32_t i = 0; i <= last; ++i) {
    const std::string n = std::to_string(i);
    AddLink(ini.ReadString(ASection, "LinkCaption" + n, ""),
            ini.ReadString(ASection, "LinkAddress" + n, ""),
            ini.ReadInteger(ASection, "LinkOpenInNewWindow" + n, 1) == 1,
            ini.ReadString(ASection, "LinkVisibilityJsFunc" + n, "true"));
  }
}

bool TKvpExtLinks::GetLinkByIdx(int32_t AIndex, TKvpExtLinkRec& ALink) const {
  if (AIndex < 0 || AIndex >= GetLinksCount()) {
    // Cleared so that a caller reusing one record does not keep the previous link's data.
    ALink = TKvpExtLinkRec{};
    return false;
  }
  ALink = FLinksArray[static_cast<size_t>(AIndex)];
  return true;
}

}  // namespace kov::server
