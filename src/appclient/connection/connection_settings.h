#pragma once

// The process-wide settings of server connections, read once at start-up
// from the layered configuration.

#include <cstdint>
#include <string>

namespace kov::core {
class TCustomIniFile;
}

namespace kov::appclient {

// The settings every connection reads (the [Transactions] section and its
// neighbours).
// Not thread-safe: one thread at a time. A value; the process-wide copy is
// set at start-up (SetConnectionSettings) and read-only afterwards.
struct TConnectionSettings {
  // Not [Transactions] TurnOff: when off, transactions do nothing and
  // changes go to the server at once.
  bool UseTransactions = true;
  // Connections whose communicator needs keep-alives get one.
  bool CreateKeepAlives = true;
  // [Message] SeparateMessageSocket: every session opens a notification
  // socket, on which the server pushes other clients' data events.
  bool UseNotification = false;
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
  // [Connect] AttachmentChunkSize: attachment contents larger than this
  // travel to and from the server in chunks of this many bytes, one message
  // each (at least 4096; the server's request limit must hold a chunk).
  int32_t AttachmentChunkSize = 1024 * 1024;
  // [Global] UsePWHTable and AuthenticateConnections: read here for the
  // components that act on them.
  bool UsePWHTable = true;
  bool AuthenticateConnections = false;
  // The password policy of "PwdPolicies.ini" beside the program, [policies]
  // changeafter, lockout, history (-1: none) and AllowEmptyPWDLogin, for
  // the components that act on them.
  int32_t PWDchangeafter = -1;
  int32_t PWDlockout = -1;
  int32_t PWDhistory = -1;
  bool PWDAllowEmptyPWDlogin = true;

  // The settings of the configuration; the policy keys stay at their
  // defaults.
  static TConnectionSettings FromIni(core::TCustomIniFile& ini);
  // Takes the policy keys of a "PwdPolicies.ini".
  void ReadPasswordPolicies(core::TCustomIniFile& policies);
};

// Requires: SetConnectionSettings only at start-up; reading is then
// thread-safe. Without a call the settings are read on first use from
// ConfigIni and from "PwdPolicies.ini" in the program's folder (any letter
// case) when it exists.
const TConnectionSettings& ConnectionSettings();
void SetConnectionSettings(const TConnectionSettings& settings);

}  // namespace kov::appclient
