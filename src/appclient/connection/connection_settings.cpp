#include "appclient/connection/connection_settings.h"

#include <mutex>
#include <optional>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"

namespace kov::appclient {

TConnectionSettings TConnectionSettings::FromIni(core::TCustomIniFile& ini) {
  TConnectionSettings s;
  s.UseTransactions = !ini.ReadBool("Transactions", "TurnOff", false);
  s.CacheRootDir = ini.ReadString("Cache", "RootDir", "");
  s.ShowGlobe = ini.ReadBool("Connect", "ShowGlobe", false);
  s.ChooseUser = ini.ReadBool("Connect", "ChooseUser", false);
  s.ForcePasswordEntry = ini.ReadBool("Connect", "ForcePasswordEntry", false);
  s.ChooseServerKeyExists = ini.ValueExists("Connect", "ChooseServer");
  s.ChooseServer = ini.ReadBool("Connect", "ChooseServer", false);
  s.NetworkName = ini.ReadString("Connect", "NetworkName", "");
  s.Server = ini.ReadString("Connect", "Server", "");
  s.FitnessNumFormattingID = ini.ReadInteger("NumericFormatting", "FitnessNumFormattingID", 4);
  return s;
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
  std::call_once(ReadOnce(), [] { Settings() = TConnectionSettings::FromIni(core::ConfigIni()); });
  return Settings();
}

void SetConnectionSettings(const TConnectionSettings& settings) {
  std::call_once(ReadOnce(), [] {});
  Settings() = settings;
}

}  // namespace kov::appclient
