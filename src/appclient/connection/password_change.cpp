// Password changes through a server connection.

#include "appclient/communicator.h"
#include "appclient/connection/connection_errors.h"
#include "appclient/connection/dist_ini_file.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/connection/password_hashing.h"
#include "core/log/core_log.h"
#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "protocol/commands/distributed_connection_codec.h"

namespace kov::appclient {

namespace {
constexpr const char* kPlainLinkPasswordRefusal =
    "A new password is sent only over TLS, a sealed link or in process; this connection is "
    "plain, so the password is not sent";
}  // namespace

bool TDistributedConnection::PasswordMeetsPolicy(const std::string& LogonName,
                                                 const std::string& NewPassword,
                                                 std::string& ErrString) {
  ErrString.clear();
  // The new password goes only as a hash: a server that does not ask for
  // hashes, or names no algorithm, gets no password at all.
  if (!fSendHashedPW || fPasswordHashAlgorithm.empty() ||
      IsPlainTextHashAlgorithm(fPasswordHashAlgorithm))
    throw Exception("The server does not accept hashed passwords; the password is not sent");
  // The server receives only a salted hash and cannot judge the password:
  // this check is the only one, so without it nothing is sent.
  const TConnectionPasswordPolicy& policy = ConnectionPasswordPolicy();
  if (!policy)
    throw Exception("No password policy check is installed; the password is not sent");
  TExposedDistIniFile policyFile(protocol::kPasswordPolicyFileName, fCommunicator);
  if (!policy(policyFile.IniFile(), LogonName, NewPassword, ErrString)) return false;
  ErrString.clear();
  // The server stores the hash as it comes and a logon proves knowledge of
  // that hash alone: whoever reads it on the link can log on as the user.
  if (!fCommunicator || !fCommunicator->LinkIsSecure()) {
    ErrString = kPlainLinkPasswordRefusal;
    return false;
  }
  return true;
}

std::string TDistributedConnection::HashNewPassword(const std::string& NewPassword,
                                                    const std::string& Nonce) const {
  return ConnectionPasswordHashing().HashPW(fPasswordHashAlgorithm, NewPassword, Nonce);
}

bool TDistributedConnection::ChangePassWordTo(const std::string& NewPassword,
                                              std::string& ErrString) {
  ErrString.clear();
  if (core::LogStream().Logging) core::Log("Changing password");
  if (!PasswordMeetsPolicy(fNetworkName, NewPassword, ErrString)) return false;
  const std::string nonce =
      fNonceToUse.empty() ? ConnectionPasswordHashing().GenerateNonce() : fNonceToUse;
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TChangeOwnPasswordRequest::kCommand);
  protocol::TChangeOwnPasswordRequest request;
  request.nonce = nonce;
  request.algorithm = fPasswordHashAlgorithm;
  request.hash = HashNewPassword(NewPassword, nonce);
  request.Write(stream);
  protocol::TCommandStream* reply = SendCall(stream);
  if (reply == nullptr) return false;
  protocol::TChangeOwnPasswordReply answer(core::StructureVersionOf(*reply));
  answer.Read(*reply);
  ErrString = answer.message;
  return answer.accepted;
}

void TDistributedConnection::ChangePassWord() {
  // There is no password dialog in this process, so nobody can supply the
  // new password: a demanded change fails, an optional one is skipped.
  if (fForcePasswordChange) throw EPasswordExpired();
}

}  // namespace kov::appclient
