/*
 * Builds the process-wide connection settings once and hands out references to the single copy.
 * The first reader fills a local value from the configuration, then from the password policy file
 * if there is one, and stores it whole. Setting them directly uses up the same once-flag, so no
 * later read replaces those values.
 */
#include "appclient/connection/connection_settings.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/ini/ini_file_text.h"
#include "core/ini/mem_ini.h"
#include "platform/process_paths.h"

namespace kov::appclient {

TConnectionSettings TConnectionSettings::FromIni(core::TCustomIniFile& ini) {
  TConnectionSettings s;
  s.UseTransactions = !ini.ReadBool("Transactions", "TurnOff", false);
  s.CacheRootDir = ini.ReadString("Cache", "RootDir", "");
  s.UseNotification = ini.ReadBool("Message", "SeparateMessageSocket", false);
  s.ShowGlobe = ini.ReadBool("Connect", "ShowGlobe", false);
  s.ChooseUser = ini.ReadBool("Connect", "ChooseUser", false);
  s.ForcePasswordEntry = ini.ReadBool("Connect", "ForcePasswordEntry", false);
  s.ChooseServerKeyExists = ini.ValueExists("Connect", "ChooseServer");
  s.ChooseServer = ini.ReadBool("Connect", "ChooseServer", false);
  s.NetworkName = ini.ReadString("Connect", "NetworkName", "");
  s.Server = ini.ReadString("Connect", "Server", "");
  s.FitnessNumFormattingID = ini.ReadInteger("NumericFormatting", "FitnessNumFormattingID", 4);
  s.UsePWHTable = ini.ReadBool("Global", "UsePWHTable", true);
  // The member's own default, 1048576, stands in for a missing key, and 4096 is the floor: a
  // configured 1000 becomes 4096, while 8192 stays.
  s.AttachmentChunkSize =
      std::max(4096, ini.ReadInteger("Connect", "AttachmentChunkSize", s.AttachmentChunkSize));
  s.AuthenticateConnections = ini.ReadBool("Global", "AuthenticateConnections", false);
  return s;
}

// Overwrites all four values: a key absent from the file gives -1, or true for the last one,
// whatever was there before.
void TConnectionSettings::ReadPasswordPolicies(core::TCustomIniFile& policies) {
  PWDchangeafter = policies.ReadInteger("policies", "changeafter", -1);
  PWDlockout = policies.ReadInteger("policies", "lockout", -1);
  PWDhistory = policies.ReadInteger("policies", "history", -1);
  PWDAllowEmptyPWDlogin = policies.ReadBool("policies", "AllowEmptyPWDLogin", true);
}

namespace {
std::once_flag& ReadOnce() {
  static std::once_flag once;
  return once;
}
TConnectionSettings& Settings() {
  static TConnectionSettings settings;
  return settings;
}
}  // namespace

const TConnectionSettings& ConnectionSettings() {
  std::call_once(ReadOnce(), [] {
    TConnectionSettings settings = TConnectionSettings::FromIni(core::ConfigIni());
    const std::string policies =
        core::FindFileNoCase(platform::ExecutableFolder() + "/PwdPolicies.ini");
    std::error_code ec;
    // With the error code, a missing file gives false rather than an exception, and the policies
    // keep their defaults.
    if (std::filesystem::is_regular_file(policies, ec)) {
      core::TMemIniFile file(policies);
      settings.ReadPasswordPolicies(file);
    }
    Settings() = settings;
  });
  return Settings();
}

void SetConnectionSettings(const TConnectionSettings& settings) {
  // Spends the flag without reading anything; otherwise the first ConnectionSettings() afterwards
  // would overwrite the values assigned below.
  std::call_once(ReadOnce(), [] {});
  Settings() = settings;
}

}  // namespace kov::appclient
