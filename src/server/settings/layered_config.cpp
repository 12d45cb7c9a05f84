#include "server/settings/layered_config.h"

#include "core/ini/ini_file.h"
#include "core/text/string_utils.h"
#include "platform/text/log_text.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

// The key's text, trimmed; empty when absent.
std::string ValueText(core::TCustomIniFile& ini, const std::string& section,
                      const std::string& key) {
  const std::string text = ini.ReadString(section, key, "");
  return std::string(core::Trim(text));
}

[[noreturn]] void Refuse(const std::string& section, const std::string& key,
                         const std::string& text, const std::string& takes) {
  throw EConfigValueError("[" + section + "] " + key + "=" + platform::LogSafeText(text) +
                          " is refused: " + key + " takes " + takes);
}

}  // namespace

int32_t ReadConfigInteger(core::TCustomIniFile& ini, const std::string& section,
                          const std::string& key, int32_t def, int32_t minimum, int32_t maximum) {
  const std::string text = ValueText(ini, section, key);
  if (text.empty()) return def;
  int32_t value = 0;
  if (!SettingTextToInteger(text, value) || value < minimum || value > maximum)
    Refuse(section, key, text,
           "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum));
  return value;
}

bool ReadConfigBool(core::TCustomIniFile& ini, const std::string& section, const std::string& key,
                    bool def) {
  const std::string text = ValueText(ini, section, key);
  if (text.empty()) return def;
  // Only the two values: any other number may be a typo or meant as a
  // count, and the operator should learn which it was rather than guess.
  int32_t value = 0;
  if (!SettingTextToInteger(text, value) || (value != 0 && value != 1))
    Refuse(section, key, text, "0 for off or 1 for on");
  return value == 1;
}

}  // namespace kov::server
