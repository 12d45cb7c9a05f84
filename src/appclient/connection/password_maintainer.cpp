/*
 * Reads the status of, unlocks and changes the password of one row of a server table. The lower
 * class turns each call into one request and one reply over the communicator; the upper one adds
 * the connection's policy check and hashing. A change takes two round trips, one for a nonce and
 * one for the hash made with it, so the password itself is not put in a request.
 */
#include "appclient/connection/password_maintainer.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "core/text/ascii_case.h"
#include "protocol/command_stream.h"
#include "protocol/commands/password_maintainer_codec.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

TCSPasswordMaintainer::TCSPasswordMaintainer(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  Create(protocol::kPasswordMaintainerClass);
}

template <class TRequest, class TReply>
TReply TCSPasswordMaintainer::Exchange(const TRequest& request) {
  // Held from the first write to the shared command stream until the reply is decoded, so that no
  // other holder of this lock can mix its call into either.
  std::lock_guard guard(GetCommunicator().CommunicationLock());
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, TRequest::kCommand);
  request.Write(stream);
  TReply reply;
  reply.Read(*RequireReply(GetCommunicator().IssueCommand(stream)));
  return reply;
}

// The reply has a single text: the nonce on success, otherwise the error. The string that does not
// apply is left as it was.
bool TCSPasswordMaintainer::GetTblIDNonce(const std::string& Table, int32_t ID,
                                          std::string& Nonce, std::string& ErrText) {
  protocol::TPasswordNonceRequest request;
  request.table = Table;
  request.id = ID;
  auto reply = Exchange<protocol::TPasswordNonceRequest, protocol::TPasswordOutcomeReply>(request);
  (reply.ok ? Nonce : ErrText) = reply.text;
  return reply.ok;
}

bool TCSPasswordMaintainer::ChangePwd(const std::string& Table, int32_t ID,
                                      const std::string& Nonce, const std::string& Algorithm,
                                      const std::string& Hash, std::string& ErrText) {
  protocol::TChangePasswordRequest request;
  request.table = Table;
  request.id = ID;
  request.nonce = Nonce;
  request.algorithm = Algorithm;
  request.hash = Hash;
  auto reply = Exchange<protocol::TChangePasswordRequest, protocol::TPasswordOutcomeReply>(request);
  // Set whatever the outcome, so the result, not an empty text, tells success.
  ErrText = reply.text;
  return reply.ok;
}

bool TCSPasswordMaintainer::unlockPwd(const std::string& Table, int32_t ID, std::string& ErrText) {
  protocol::TUnlockPasswordRequest request;
  request.table = Table;
  request.id = ID;
  auto reply = Exchange<protocol::TUnlockPasswordRequest, protocol::TPasswordOutcomeReply>(request);
  ErrText = reply.text;
  return reply.ok;
}

TPasswordStatus TCSPasswordMaintainer::Getpwdstatus(const std::string& Table, int32_t ID) {
  protocol::TPasswordStatusRequest request;
  request.table = Table;
  request.id = ID;
  // The reply's decoder refuses a byte past the locked state.
  return static_cast<TPasswordStatus>(
      Exchange<protocol::TPasswordStatusRequest, protocol::TPasswordStatusReply>(request).status);
}

TDistPasswordMaintainer::TDistPasswordMaintainer(TDistributedConnection& Connection)
    : fConnection(Connection),
      fCSPM(std::make_unique<TCSPasswordMaintainer>(Connection.ConnectionCommunicator())) {}

TDistPasswordMaintainer::~TDistPasswordMaintainer() = default;

TPasswordStatus TDistPasswordMaintainer::Getpwdstatus(const std::string& Table, int32_t ID) {
  return fCSPM->Getpwdstatus(Table, ID);
}

bool TDistPasswordMaintainer::unlockPwd(const std::string& Table, int32_t ID,
                                        std::string& ErrText) {
  ErrText.clear();
  return fCSPM->unlockPwd(Table, ID, ErrText);
}

bool TDistPasswordMaintainer::ChangePwd(const std::string& Table, int32_t ID,
                                        const std::string& Password, std::string& ErrText) {
  ErrText.clear();
  std::string nonce;
  // The nonce comes first because the hash depends on it; a refusal ends the change here with the
  // server's text.
  if (!fCSPM->GetTblIDNonce(Table, ID, nonce, ErrText)) return false;
  // An equal ID alone is not enough: user 7 changing row 7 of the password table, with both ResIDs
  // equal, is checked under the connection's network name, while row 8, or row 7 of another table,
  // is checked with an empty name.
  const bool own = core::SameText(Table, protocol::kPasswordTable) &&
                   ID == fConnection.UserID() &&
                   fConnection.ResID() == fConnection.OriginatingResID();
  // Must pass before anything is hashed or sent. It returns false for a refused password or a
  // plain link, but throws when the server takes no hashes or no policy check is installed.
  if (!fConnection.PasswordMeetsPolicy(own ? fConnection.NetworkName() : std::string(), Password,
                                       ErrText))
    return false;
  // The nonce sent must be the one hashed, as the hash can be reproduced only with the same nonce
  // and algorithm.
  return fCSPM->ChangePwd(Table, ID, nonce, fConnection.PasswordHashAlgorithm(),
                          fConnection.HashNewPassword(Password, nonce), ErrText);
}

}  // namespace kov::appclient
