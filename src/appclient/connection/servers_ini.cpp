/*
 * Narrows an ini section's key names in two passes: blanks and repeats go first, then the logon
 * dialog's own keys. Both passes clear the caller's list before filling it, so nothing from an
 * earlier call remains.
 */
#include "appclient/connection/servers_ini.h"

#include <string>

#include "core/ini/ini_file.h"
#include "core/ini/ini_file_text.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"

namespace kov::appclient {

bool IsAliasLogonKey(std::string_view key) {
  for (const char* logonKey : {kAliasUserKey, kAliasEditUserKey, kAliasPasswordKey,
                               kAliasEditPasswordKey, kAliasCanChangePasswordKey})
    if (core::IniSameText(core::Trim(key), logonKey)) return true;
  return false;
}

void ReadDistinctKeys(core::TCustomIniFile& ini, const std::string& section,
                      core::TStringList& keys) {
  core::TStringList all;
  ini.ReadSection(section, all);
  keys.Clear();
  for (int32_t i = 0; i < all.Count(); ++i) {
    if (core::Trim(all[i]).empty()) continue;
    bool seen = false;
    // Compares against the keys already accepted, so the first spelling and its place win:
    // "HostA", "hosta", "HostB" leaves "HostA", "HostB".
    for (int32_t k = 0; k < keys.Count() && !seen; ++k) seen = core::IniSameText(keys[k], all[i]);
    if (!seen) keys.Add(all[i]);
  }
}

void ReadServerKeys(core::TCustomIniFile& ini, const std::string& section,
                    core::TStringList& keys) {
  core::TStringList distinct;
  ReadDistinctKeys(ini, section, distinct);
  keys.Clear();
  // Filtered by name alone; the key's value is not looked at.
  for (int32_t i = 0; i < distinct.Count(); ++i)
    if (!IsAliasLogonKey(distinct[i])) keys.Add(distinct[i]);
}

}  // namespace kov::appclient
