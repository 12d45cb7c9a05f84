#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace kov::server {

class TKovServerGlobals;
class TSettingsFile;

// One plain key of a settings section and the field it sets.
// Not thread-safe: one thread at a time (a constant table row). The default's
// kind matches the field's: text for a string, a number for an integer
// (scale multiplies what is read: 1000 for seconds kept as milliseconds,
// 1024 for kilobytes kept as bytes), true or false for a switch.
struct TSettingKey {
  const char* key;
  std::variant<std::string TKovServerGlobals::*, int32_t TKovServerGlobals::*,
               bool TKovServerGlobals::*>
      field;
  std::variant<const char*, int32_t, bool> def;
  int32_t scale = 1;
};

// Reads the keys of section in the order given into their fields.
void ReadSettingKeys(TKovServerGlobals& globals, TSettingsFile& ini, const std::string& section,
                     std::initializer_list<TSettingKey> keys);

}  // namespace kov::server
