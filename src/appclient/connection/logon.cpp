// The logon exchange of a server connection.

#include <mutex>
#include <optional>

#include "appclient/connection/connect_failure.h"
#include "appclient/connection/connection_errors.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/connection/connection_state.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/password_hashing.h"
#include "appclient/connection/portal_logon_scope.h"
#include "core/ini/config_ini.h"
#include "core/ini/ini_file_text.h"
#include "core/locale/code_pages.h"
#include "core/log/core_log.h"
#include "core/log/exception_report.h"
#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "platform/process_paths.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "protocol/commands/logon_codec.h"
#include "protocol/portal_logon.h"
#include "protocol/protocol_errors.h"
#include "schema/record_settings.h"
#include "schema/records/cache/cache_file.h"


namespace kov::appclient {

namespace {

// The server names its code; it becomes one folder name and never a path.
std::string SafeFolderName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return name;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Raises EPortalRefused for a refusal of the portal itself; else returns,
// and the caller passes the server's error on.
void RaiseIfPortalRefused(const protocol::EServerException& e, const TPortalLogon* portal) {
  if (portal == nullptr || !protocol::IsConnectionRejection(e)) return;
  const std::string& message = e.ExceptionMessage();
  if (message == protocol::kPortalProofRefused ||
      (portal->claim.actForUser && message == protocol::kTooManyFailedLogons))
    throw EPortalRefused(message);
}

}  // namespace

bool TDistributedConnection::Connect(const std::string& NetworkName,
                                     const std::string& MachineName,
                                     const std::string& Password, const std::string& DBUserName,
                                     const std::string& DBPassword, bool DisplayMOTD,
                                     int32_t DelegateforRES) {
  if (core::LogStream().Logging) core::Log("Connecting");
  TCommunicator& comm = GetCommunicator();
  const int32_t v = core::StreamStructureVersion();
  if (v < MinimumConnectionStreamVersion)
    throw Exception("Stream version " + std::to_string(v) + " is below " +
                    std::to_string(MinimumConnectionStreamVersion) +
                    ", the lowest a server connection speaks");

  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TEstablishUnicodeRequest::kCommand);
  protocol::TEstablishUnicodeRequest{}.Write(stream);
  try {
    SendCall(stream);
  } catch (const protocol::EServerException& e) {
    // A server that turns the connection away at its first message (it is
    // full, say) has judged no credential: that is no refused logon. Plain
    // where it takes TLS only is told by its message.
    if (protocol::IsConnectionRejection(e) && ClassifyConnectFailure(e) != ConnectFailureKind::kTls)
      throw EConnectionFailed(e.ExceptionMessage());
    throw;
  }
  comm.SetEstablishedUnicode(true);
  stream.SetUnicode(true);

  const TPortalLogon* portal = CurrentPortalLogon();
  protocol::TLogonRequest logon;
  logon.streamVersion = v;
  logon.codePage = core::DefaultAnsiCodePage();
  logon.networkName = NetworkName;
  logon.machineName = MachineName;
  // The password never travels at logon.
  logon.dbUserName = DBUserName;
  logon.dbPassword = DBPassword;
  logon.processUser = core::GetDomainAndNetworkName();
  // A Linux executable carries no version resource: the build is 0.0.0.0.
  if (portal != nullptr) logon.portalClaim = portal->claim;
  InitFunctionCall(stream, protocol::TLogonRequest::kCommand);
  logon.Write(stream);
  protocol::SetCompressionAllowed(true);
  comm.SetCompressionEnabled(false);
  protocol::TCommandStream* reply = nullptr;
  try {
    reply = SendCall(stream);
  } catch (const protocol::EServerException& e) {
    RaiseIfPortalRefused(e, portal);
    throw;
  }
  if (reply == nullptr) throw Exception("The connection to the server is closing");
  reply->SetUnicode(true);

  protocol::TLogonReply answer(v);
  // The server answers a claim with whether it believes portals, and with
  // what the service credential's proof is made.
  if (portal != nullptr) answer.portal.emplace();
  answer.Read(*reply);
  comm.SetCompressionEnabled(true);
  const bool result = answer.result;
  TakeLogonReply(answer);
  std::optional<TServiceProof> proof;
  if (portal != nullptr && answer.portal->trusted) {
    proof = TServiceProof{portal, answer.portal->serviceSalt, answer.portal->serviceAlgorithm,
                          NetworkName};
  } else if (portal != nullptr) {
    if (portal->claim.actForUser)
      throw Exception("The server does not let this portal log users on for them");
    WarnOnceUnbelievedPortal();
  }

  protocol::TCommandStream* last = reply;
  if (answer.needsPasswordAuthentication) {
    AuthenticateWithHash(Password, answer.nonce1, answer.alg1, answer.nonce2, answer.alg2,
                         proof ? &*proof : nullptr);
    last = &comm.ResultStream;
  }
  if (fAuthenticate) {
    // The server identifies the user by the process's Kerberos identity.
    SetUpAuthentication();
    DoAuthentication();
    last = &comm.ResultStream;
  }

  // The warning and the delegates (from stream version 127 on) close the
  // last reply of the logon.
  protocol::TLogonTrailer trailer(v);
  trailer.Read(*last);
  fWarningMessage = trailer.warning;
  if (v >= protocol::TLogonTrailer::kDelegatesVersion) {
    TDelegatesList delegates;
    for (const protocol::TLogonDelegate& d : trailer.delegates) delegates.Add({d.name, d.id});
    fDelegatesList = std::move(delegates);
  }

  if (DelegateforRES != -1) {
    if (fDelegatesList.ContainsDelegateID(DelegateforRES)) SetDelegate(DelegateforRES);
  } else if (fDelegatesList.NumberOfDelegates() > 0 && InteractiveThread()) {
    const int32_t chosen = PickDelegate(fDelegatesList);
    if (chosen != -1) SetDelegate(chosen);
  }
  if (DisplayMOTD && !fServerMessages.empty()) DoShowServerMessage(motdTitle_, fServerMessages);

  SetUpCacheDirectory(v);
  fStoredStructure = GetStructure();
  return result;
}

void TDistributedConnection::DoShowServerMessage(const std::string& Title,
                                                const std::string& AMessage) {
  fServerMessages = AMessage;
  core::ShowServerMessage(Title, AMessage, false);
}

void TDistributedConnection::TakeLogonReply(const protocol::TLogonReply& reply) {
  fServerCode = reply.serverCode;
  fServerDescription = reply.serverDescription;
  fServerMachine = reply.serverMachine;
  fServerName = reply.serverName;
  fUserID = fOriginatingUserID = reply.userID;
  fResID = fOriginatingResID = reply.resID;
  motdTitle_ = reply.motdTitle;
  fServerMessages = reply.motdText;
  fCanCancel = reply.canCancel;
  fCacheID = reply.cacheID;
  GetCommunicator().SetMaxSendAllowed(reply.maxSend);
  fForcePasswordChange = reply.forcePasswordChange;
  if (fForcePasswordChange) fWantsPasswordChange = true;
  if (reply.needsPasswordAuthentication) fPasswordHashAlgorithm = reply.alg2;
  fNonceToUse = reply.nonce1;
  fSendHashedPW = reply.sendHashedPassword;
  fAuthenticate = reply.authenticate;
}

void TDistributedConnection::AuthenticateWithHash(const std::string& password,
                                                  const std::string& nonce1,
                                                  const std::string& alg1,
                                                  const std::string& nonce2,
                                                  const std::string& alg2,
                                                  const TServiceProof* proof) {
  // A clear-text "hash" would put the password on the wire.
  if (IsPlainTextHashAlgorithm(alg1) || IsPlainTextHashAlgorithm(alg2) ||
      (proof != nullptr && IsPlainTextHashAlgorithm(proof->algorithm)))
    throw Exception("The server asked for a clear-text password, which is never sent");
  const TConnectionPasswordHashing& hashing = ConnectionPasswordHashing();
  if (proof == nullptr) {
    SendHashedPassword(hashing.HashPW(alg2, hashing.HashPW(alg1, password, nonce1), nonce2));
    return;
  }
  // The portal's proof: the service user's stored hash, hashed with the
  // text that names this logon and its claim.
  const bool actFor = proof->portal->claim.actForUser;
  const std::string serviceHash =
      hashing.HashPW(proof->algorithm, proof->portal->servicePassword, proof->salt);
  const std::string proved = hashing.HashPW(
      alg2, serviceHash, protocol::PortalProofText(nonce2, proof->networkName, proof->portal->claim));
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TSendHashedPasswordRequest::kCommand);
  // Acting for the user, the portal has no password of the user's to send.
  protocol::TSendHashedPasswordRequest request;
  if (!actFor) request.hash = hashing.HashPW(alg2, hashing.HashPW(alg1, password, nonce1), nonce2);
  request.proof = proved;
  request.Write(stream);
  protocol::TCommandStream* reply = nullptr;
  try {
    reply = SendCall(stream);
  } catch (const protocol::EServerException& e) {
    RaiseIfPortalRefused(e, proof->portal);
    throw;
  }
  if (reply == nullptr) return;
  protocol::TPasswordCheckReply answer(actFor);
  answer.Read(*reply);
  if (!answer.accepted) throw ELogonRefused(INVALIDUSERPASSWORD);
  if (actFor) {
    // The user's own IDs come only now that the claim is proved.
    fUserID = fOriginatingUserID = answer.userID;
    fResID = fOriginatingResID = answer.resourceID;
  }
}

void TDistributedConnection::WarnOnceUnbelievedPortal() {
  static std::once_flag once;
  std::call_once(once, [] {
    core::Log(
        "The server does not believe this portal's browser addresses: their failed logons count "
        "against the portal's own address");
  });
}

void TDistributedConnection::SetUpCacheDirectory(int32_t version) {
  // A shared schema is never cached in files.
  if (schema::RecordLayerSettings().SharedStructure) return;
  const TConnectionSettings& settings = ConnectionSettings();
  std::string folder = settings.CacheRootDir.empty()
                           ? WithSlash(platform::ExecutableFolder()) + "Cache/"
                           : WithSlash(core::NormaliseConfigPath(settings.CacheRootDir));
  // One folder per user: a session loads cached rows without asking the
  // server again, so it must never load rows cached under another user's
  // rights (row rules, hidden columns), nor meet files sealed under
  // another user's keys.
  folder += SafeFolderName(fServerCode) + "_" + std::to_string(version) + "/" +
            std::to_string(fUserID) + "/";
  try {
    // The caches hold rows in clear: folders the process makes are its own
    // user's alone (0700).
    schema::MakeCacheFolder(folder);
  } catch (const std::exception& e) {
    core::Log(std::string("No cache folder, so no cache files: ") + e.what());
    return;
  }
  fCacheDirectory = folder;
}

}  // namespace kov::appclient
