#pragma once

// The process-wide settings of server connections, read once at start-up
// from the layered configuration.

#include <cstdint>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appclient {

struct TConnectionSettings {
  // Not [Transactions] TurnOff: when off, transactions do nothing and
  // changes go to the server at once.
  bool UseTransactions = true;
  // Connections whose communicator needs keep-alives get one.
  bool CreateKeepAlives = true;
  // [Cache] RootDir: the folder of the schema and record caches; empty
  // means "Cache" beside the program.
  std::string CacheRootDir;
  // [Connect] ShowGlobe, ChooseUser, ForcePasswordEntry, ChooseServer and
  // NetworkName, and [Connect] Server, the default server group.
  bool ShowGlobe = false;
  bool ChooseUser = false;
  bool ForcePasswordEntry = false;
  bool ChooseServer = false;
  bool ChooseServerKeyExists = false;
  std::string NetworkName;
  std::string Server;
  // [NumericFormatting] FitnessNumFormattingID: how fitness values are
  // shown.
  int32_t FitnessNumFormattingID = 4;

  static TConnectionSettings FromIni(core::TCustomIniFile& ini);
};

// Requires: SetConnectionSettings only at start-up; reading is then
// thread-safe. Without a call the settings are read from ConfigIni on first
// use.
const TConnectionSettings& ConnectionSettings();
void SetConnectionSettings(const TConnectionSettings& settings);

}  // namespace kov::appclient
