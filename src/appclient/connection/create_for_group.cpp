// Making a logged-on connection for a server group: finding a server of the
// group, connecting to it and logging on.

#include <charconv>
#include <chrono>
#include <random>

#include "appclient/connection/connect_failure.h"
#include "appclient/connection/connection_errors.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/connection/connection_state.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/servers_ini.h"
#include "core/ini/config_ini.h"
#include "core/ini/ini_file_text.h"
#include "core/ini/mem_ini.h"
#include "core/log/core_log.h"
#include "core/log/exception_report.h"
#include "core/stream/stream_version.h"
#include "platform/process_paths.h"
#include "protocol/protocol_errors.h"

namespace kov::appclient {

TConnectString SplitConnectString(const std::string& connectString) {
  TConnectString result;
  const size_t underscore = connectString.find('_');
  if (underscore == std::string::npos) {
    result.Address = connectString;
    return result;
  }
  result.Communicator = connectString.substr(0, underscore);
  result.Address = connectString.substr(underscore + 1);
  const size_t colon = result.Communicator.find(':');
  if (colon != std::string::npos) {
    const std::string digits = result.Communicator.substr(colon + 1);
    result.Communicator.resize(colon);
    int32_t version = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
      throw Exception("Invalid stream version \"" + digits + "\" in the connect string");
    if (version < MinimumConnectionStreamVersion)
      throw Exception("Stream version " + digits + " in the connect string is below " +
                      std::to_string(MinimumConnectionStreamVersion) +
                      ", the lowest a server connection speaks");
    result.Version = version;
  }
  return result;
}

namespace {

// The server-alias file "Servers.Ini" in the program's folder, read once.
core::TCustomIniFile& LogOnIni() {
  static core::TCPMemIniFile ini(core::FindFileNoCase(platform::ExecutableFolder() + "/Servers.Ini"));
  return ini;
}

// Why the servers of a group could not be used, the weightiest reason
// kept: a rejection by a server says more than a refused TLS link, which
// says more than another failure, which says more than a server that did
// not answer.
struct TFindFailure {
  enum Kind { kNone, kUnreachable, kOther, kTls, kRejected };
  Kind kind = kNone;
  std::string message;
  void Note(Kind k, std::string text) {
    if (k < kind) return;
    kind = k;
    message = std::move(text);
  }
};

// One attempt with a connect string; a failed attempt, a connect string
// that cannot be read included, frees its communicator and notes the
// server's rejection message, or the reason it raised (a refused
// certificate, say), and the search goes on.
std::shared_ptr<TCommunicator> TryConnect(const std::string& connectString,
                                          TFindFailure& failure) {
  std::shared_ptr<TCommunicator> comm;
  try {
    const TConnectString parsed = SplitConnectString(connectString);
    if (parsed.Version != 0) core::SetStreamStructureVersion(parsed.Version);
    comm = CreateCommunicator(parsed.Communicator);
    if (!comm) {
      // A connect string whose communicator this program does not have is
      // a setting to mend, not a server to wait for.
      failure.Note(TFindFailure::kOther,
                   "no communicator \"" + parsed.Communicator + "\" is known, in " + connectString);
      return nullptr;
    }
    if (comm->Connect(parsed.Address)) {
      SetCurrentCommunicator(comm);
      return comm;
    }
    failure.Note(TFindFailure::kUnreachable, "");
  } catch (const protocol::EServerException& e) {
    failure.Note(ClassifyConnectFailure(e) == ConnectFailureKind::kTls ? TFindFailure::kTls
                 : protocol::IsConnectionRejection(e)                 ? TFindFailure::kRejected
                                                                      : TFindFailure::kOther,
                 e.ExceptionMessage());
  } catch (const std::exception& e) {
    core::Log("Connecting to " + connectString + " failed: " + e.what());
    const ConnectFailureKind kind = ClassifyConnectFailure(e);
    failure.Note(kind == ConnectFailureKind::kTls           ? TFindFailure::kTls
                 : kind == ConnectFailureKind::kUnreachable ? TFindFailure::kUnreachable
                                                            : TFindFailure::kOther,
                 e.what());
  }
  if (comm) comm->CloseAndFreeLater();
  return nullptr;
}

// Tries the servers of the group: each section GroupName_1, GroupName_2, ...
// in turn, the servers of a section in random order; the group itself is
// the connect string when it has no servers. The logon dialog's keys of a
// section are no servers.
std::shared_ptr<TCommunicator> FindServer(core::TCustomIniFile& servers,
                                          const std::string& group) {
  TFindFailure failure;
  std::shared_ptr<TCommunicator> comm;
  core::TStringList keys;
  ReadServerKeys(servers, group + "_1", keys);
  if (keys.Count() == 0) {
    comm = TryConnect(group, failure);
  } else {
    std::mt19937 random(static_cast<uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int32_t k = 1; !comm; ++k) {
      const std::string section = group + "_" + std::to_string(k);
      if (k > 1) {
        ReadServerKeys(servers, section, keys);
      }
      const int32_t count = keys.Count();
      if (count == 0) break;
      for (int32_t i = 0; i < count && !comm; ++i) {
        const int32_t j =
            i + std::uniform_int_distribution<int32_t>(0, count - i - 1)(random);
        if (j > i) keys.Exchange(i, j);
        comm = TryConnect(servers.ReadString(section, keys[i], "127.0.0.1"), failure);
      }
    }
  }
  if (comm) return comm;
  switch (failure.kind) {
    case TFindFailure::kRejected:
      throw EConnectionFailed("Connection rejected by server: " + failure.message);
    case TFindFailure::kTls:
      throw EServerTlsFailed("Could not connect to Server: " + failure.message);
    case TFindFailure::kOther:
      throw EConnectionFailed("Could not connect to Server: " + failure.message);
    default:
      throw EServerUnreachable(failure.message.empty()
                                   ? std::string("Could not connect to Server")
                                   : "Could not connect to Server: " + failure.message);
  }
}

// Raises the failure of a logon again as the class of its kind, with the
// message callers have always seen.
[[noreturn]] void RaiseConnectFailure(ConnectFailureKind kind, const std::string& message) {
  switch (kind) {
    case ConnectFailureKind::kUnreachable:
      throw EServerUnreachable(message);
    case ConnectFailureKind::kTls:
      throw EServerTlsFailed(message);
    case ConnectFailureKind::kRefused:
      throw ELogonRefused(message);
    case ConnectFailureKind::kLockedOut:
      throw ELogonLockedOut(message);
    case ConnectFailureKind::kPortalRefused:
      throw EPortalRefused(message);
    case ConnectFailureKind::kOther:
      break;
  }
  throw EConnectionFailed(message);
}

}  // namespace

std::unique_ptr<TDistributedConnection> TDistributedConnection::CreateForGroup(
    const std::string& GroupName, const std::string& Password, bool ShowLogon,
    const std::string& NetworkName, const std::string& DBUserName,
    const std::string& DBPassword, bool EverShowLogon, int32_t DelegationID) {
  return CreateForGroup(LogOnIni(), GroupName, Password, ShowLogon, NetworkName, DBUserName,
                        DBPassword, EverShowLogon, DelegationID);
}

std::unique_ptr<TDistributedConnection> TDistributedConnection::CreateForGroup(
    core::TCustomIniFile& serversIni, const std::string& GroupName,
    const std::string& Password, bool ShowLogon, const std::string& NetworkName,
    const std::string& DBUserName, const std::string& DBPassword, bool EverShowLogon,
    int32_t DelegationID) {
  const TConnectionSettings& settings = ConnectionSettings();
  const bool everShowLogon = EverShowLogon && InteractiveThread();
  std::string group = GroupName;
  bool showLogon = ShowLogon;
  if (group.empty()) {
    group = settings.Server;
    showLogon = false;
    if (!settings.ShowGlobe) showLogon = group.empty();
  }
  if (everShowLogon && (settings.ChooseUser || (Password.empty() && settings.ForcePasswordEntry)))
    showLogon = true;
  std::string networkName = NetworkName;
  if (networkName.empty())
    networkName =
        settings.NetworkName.empty() ? core::GetDomainAndNetworkName() : settings.NetworkName;
  if (settings.ChooseServer) showLogon = true;

  std::unique_ptr<TDistributedConnection> connection;
  std::shared_ptr<TCommunicator> comm;
  std::string failure;
  bool failed = false;
  ConnectFailureKind kind = ConnectFailureKind::kOther;
  try {
    // There is no logon dialog in this process: it answers Cancel.
    if (showLogon) throw Exception("Logon Cancelled");
    const std::string machineName = core::GetMachineName();
    comm = FindServer(serversIni, group);
    SetCurrentCommunicator(comm);
    connection = std::make_unique<TDistributedConnection>(comm);
    connection->Connect(networkName, machineName, Password, DBUserName, DBPassword, false,
                        DelegationID);
    connection->fInitialized = true;
    connection->fGroup = group;
    connection->fNetworkName = networkName;
    // A demanded change cannot be asked for here, so the logon fails
    // rather than leaving the user on an expired password.
    if (connection->fForcePasswordChange) connection->ChangePassWord();
  } catch (const protocol::EServerException& e) {
    failed = true;
    kind = ClassifyConnectFailure(e);
    failure = e.ExceptionMessage();
  } catch (const std::exception& e) {
    failed = true;
    kind = ClassifyConnectFailure(e);
    failure = e.what();
  }
  if (failed) {
    core::DefMessageDlg(failure, core::mtError, core::mbOK, 0, core::mrOk);
    SetCurrentCommunicator(nullptr);
    connection.reset();
    if (comm) comm->CloseAndFreeLater();
    RaiseConnectFailure(kind, failure.empty() ? std::string("Could not connect to database")
                                              : "Could not connect to database: " + failure);
  }
  if (ConnectionSettings().CreateKeepAlives && comm->NeedsKeepAlives()) connection->StartKeepAlive();
  return connection;
}

}  // namespace kov::appclient
