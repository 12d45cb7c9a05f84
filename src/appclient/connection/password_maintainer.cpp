#include "appclient/connection/password_maintainer.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

TCSPasswordMaintainer::TCSPasswordMaintainer(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  Create(protocol::kPasswordMaintainerClass);
}

protocol::TCommandStream& TCSPasswordMaintainer::Call(int32_t command, const std::string& Table,
                                                     int32_t ID) {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, command);
  core::writeStringToStream(Table, stream);
  core::writeIntToStream(ID, stream);
  return stream;
}

protocol::TCommandStream& TCSPasswordMaintainer::Send(protocol::TCommandStream& stream) {
  return *RequireReply(GetCommunicator().IssueCommand(stream));
}

bool TCSPasswordMaintainer::GetTblIDNonce(const std::string& Table, int32_t ID,
                                          std::string& Nonce, std::string& ErrText) {
  std::lock_guard guard(GetCommunicator().CommunicationLock());
  protocol::TCommandStream& reply = Send(Call(protocol::cmdGetTblIDNonce, Table, ID));
  const bool ok = core::ReadByteFromStream(reply) != 0;
  (ok ? Nonce : ErrText) = core::ReadStringFromStream(reply);
  return ok;
}

bool TCSPasswordMaintainer::ChangePwd(const std::string& Table, int32_t ID,
                                      const std::string& Nonce, const std::string& Algorithm,
                                      const std::string& Hash, std::string& ErrText) {
  std::lock_guard guard(GetCommunicator().CommunicationLock());
  protocol::TCommandStream& stream = Call(protocol::cmdChangePwd, Table, ID);
  for (const std::string* text : {&Nonce, &Algorithm, &Hash}) core::writeStringToStream(*text, stream);
  protocol::TCommandStream& reply = Send(stream);
  const bool ok = core::ReadByteFromStream(reply) != 0;
  ErrText = core::ReadStringFromStream(reply);
  return ok;
}

bool TCSPasswordMaintainer::unlockPwd(const std::string& Table, int32_t ID, std::string& ErrText) {
  std::lock_guard guard(GetCommunicator().CommunicationLock());
  protocol::TCommandStream& reply = Send(Call(protocol::cmdUnlockPwd, Table, ID));
  const bool ok = core::ReadByteFromStream(reply) != 0;
  ErrText = core::ReadStringFromStream(reply);
  return ok;
}

TPasswordStatus TCSPasswordMaintainer::Getpwdstatus(const std::string& Table, int32_t ID) {
  std::lock_guard guard(GetCommunicator().CommunicationLock());
  const uint8_t status = core::ReadByteFromStream(Send(Call(protocol::cmdGetPwdStatus, Table, ID)));
  if (status > pwlocked)
    throw protocol::EMessageFormatError("Invalid reply: password status " +
                                        std::to_string(status));
  return static_cast<TPasswordStatus>(status);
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
  if (!fCSPM->GetTblIDNonce(Table, ID, nonce, ErrText)) return false;
  const bool own = core::SameText(Table, protocol::kPasswordTable) &&
                   ID == fConnection.UserID() &&
                   fConnection.ResID() == fConnection.OriginatingResID();
  if (!fConnection.PasswordMeetsPolicy(own ? fConnection.NetworkName() : std::string(), Password,
                                       ErrText))
    return false;
  return fCSPM->ChangePwd(Table, ID, nonce, fConnection.PasswordHashAlgorithm(),
                          fConnection.HashNewPassword(Password, nonce), ErrText);
}

}  // namespace kov::appclient
