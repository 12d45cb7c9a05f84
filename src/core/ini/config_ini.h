#pragma once

#include <cstdint>
#include <string>

namespace kov::core {

class TCustomIniFile;

// The client configuration of the process: the command line over the
// scrambled twin "clntcnfg.eis" over the redirect file named in
// "ClntCnfg.Ini" [REDIRECT] SAVE over "ClntCnfg.Ini" itself over the
// caller's default; with [IniSave] location set, every read is recorded
// there. Built on the first call; a failed build is tried again next time.
TCustomIniFile& ConfigIni();
// The per-user configuration: the per-user file (by default
// $XDG_CONFIG_HOME/Kovani International/Kovanie.ini) over "Kovanie.Ini"
// beside the executable, under the command line. Built once, on any thread.
TCustomIniFile& KovaniEIni();
// The command line with default section "Global".
TCustomIniFile& DefaultParamIni();

// Start-up: the folder of "ClntCnfg.Ini" and "Kovanie.Ini" (by default the
// executable's folder). Takes effect for configurations built afterwards.
void SetConfigFolder(const std::string& folder);
std::string cnfgFile();
std::string KovaniecnfgFile();
// The default per-user file before expansion.
std::string defaultkovaniesaveloc();

// The key of the scrambled twin: [Scramble] Key of the command line or of
// "ClntCnfg.Ini", else the built-in default. The twin only hides settings
// from casual reading; it must hold no secret.
inline constexpr int32_t DefaultSEIKey = 0x4B6F5631;
int32_t SEIKey();

// Process end: saves the recorders and destroys every configuration, in the
// order the layers depend on each other. The next access builds afresh.
void FinalizeConfiguration();

// Start-up: takes [Stream] UseVersion (default 129) and RejectVersionsPrior
// (default 0) from the configuration and sets the structure version; raises
// EStructureVersionError when start-up must stop.
void SetUpStreamStructureVersionFromConfig(TCustomIniFile& ini = ConfigIni());

// The user's and the machine's names.
std::string GetDomainAndNetworkName();
std::string GetNetworkName();
std::string GetMachineName();

// Paths of the keys under which the settings of the company and the
// application are kept.
std::string getCompanyBaseSettingsKeyName();
std::string getCompanySettingsKeyName(const std::string& ASubKey);
std::string getAppBaseSettingsKeyName();
std::string getAppSettingsKeyName(const std::string& ASubKey);
// The application's title (by default the executable's name).
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

}  // namespace kov::core
