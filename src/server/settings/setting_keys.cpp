/*
 * Fills settings fields from a table of keys. Each row's field kind picks the reader, and its
 * default must be of the same kind, as std::get throws otherwise.
 */
#include "server/settings/setting_keys.h"

#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"

namespace kov::server {

void ReadSettingKeys(TKovServerGlobals& globals, TSettingsFile& ini, const std::string& section,
                     std::initializer_list<TSettingKey> keys) {
  for (const TSettingKey& row : keys) {
    if (auto text = std::get_if<std::string TKovServerGlobals::*>(&row.field)) {
      globals.**text = ini.ReadString(section, row.key, std::get<const char*>(row.def));
    } else if (auto number = std::get_if<int32_t TKovServerGlobals::*>(&row.field)) {
      // The default is scaled too: 30 with scale 1000 is stored as 30000.
      globals.**number = ini.ReadInteger(section, row.key, std::get<int32_t>(row.def)) * row.scale;
    } else {
      globals.*std::get<bool TKovServerGlobals::*>(row.field) =
          ini.ReadBool(section, row.key, std::get<bool>(row.def));
    }
  }
}

}  // namespace kov::server
