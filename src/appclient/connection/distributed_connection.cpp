/*
 * Sets up and tears down the client's end of a server connection and sends its simple calls. Each
 * call starts its command in the communicator's one ClientCommandStream with InitFunctionCall,
 * writes the request after it and passes the stream to SendCall; an answer that matters is read
 * from the returned stream straight away. Teardown follows a fixed order, because key release and
 * the free on the server still need the communicator, which is closed last.
 */
#include "appclient/connection/distributed_connection.h"

#include "appclient/connection/connection_errors.h"
#include "appclient/connection/connection_state.h"
#include "appclient/connection/dist_key_provider.h"
#include "appclient/data/id_reserve.h"
#include "core/fn_access.h"
#include "core/log/core_log.h"
#include "core/stream/value_encoding.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "protocol/commands/logon_codec.h"
#include "protocol/remote_classes.h"
#include "schema/tables/table_structure.h"

namespace kov::appclient {

namespace {
void LogIfOn(const std::string& text) {
  if (core::LogStream().Logging) core::Log(text);
}
}  // namespace

// If Create throws, this class's destructor does not run: the members and the base are destroyed,
// but none of the teardown steps below happen.
TDistributedConnection::TDistributedConnection(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)),
      fTransactionStream("TDistributedConnection.Create fTransactionStream", 16000),
      fOverrideFreeStream("TDistributedConnection.Create fOverrideFreeStream", 16000) {
  LogIfOn("Creating Distributed Connection");
  Create(protocol::kDistributedConnectionClass);
}

TDistributedConnection::~TDistributedConnection() {
  detail::ForgetConnection(this);
  fKeepAlive.reset();
  // Its keys are released while the communicator still carries messages.
  if (keyProvider_) {
    // Destroying the provider can send calls, so this connection's communicator is current while
    // it does, whichever one the thread was using before.
    const TCurrentCommunicatorScope communicator(fCommunicator);
    keyProvider_.reset();
  }
  if (fCommunicator) {
    // Frees during a transaction that never ended go to the server now.
    if (fCommunicator->fOverrideFreeStream == &fOverrideFreeStream) {
      // The communicator is shared and may outlive this object, so it must not keep the address of
      // a member stream. Detaching comes before FreeOnServer, so that this object's own free is
      // not collected in a stream about to be destroyed.
      fCommunicator->SetOverrideFreeStream(nullptr);
      fCommunicator->SetDisableCreateInBatch(false);
    }
    // An exception leaving a destructor would end the process; a failed free is logged instead,
    // and the communicator is still closed.
    try {
      FreeOnServer();
    } catch (const std::exception& e) {
      core::Log(std::string("Remote object not freed on the server: ") + e.what());
    }
    fCommunicator->CloseAndFreeLater();
  }
}

// Created on first call, so a connection that never asks for a key has no provider and the
// destructor skips the release.
TDistKeyProvider& TDistributedConnection::KeyProvider() {
  if (!keyProvider_) keyProvider_ = std::make_unique<TDistKeyProvider>(fCommunicator);
  return *keyProvider_;
}

TCurrentConnectionScope TDistributedConnection::MakeCurrentConnection() {
  return TCurrentConnectionScope(this);
}

protocol::TCommandStream* TDistributedConnection::SendCall(protocol::TCommandStream& stream) {
  return GetCommunicator().IssueCommand(stream);
}

// HashedPW is already the double hash: AuthenticateWithHash hashes the password with the first
// algorithm and nonce, then that result with the second pair. The nullopt stands for the portal
// proof, which that method sends itself when there is one.
void TDistributedConnection::SendHashedPassword(const std::string& HashedPW) {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TSendHashedPasswordRequest::kCommand);
  protocol::TSendHashedPasswordRequest{HashedPW, std::nullopt}.Write(stream);
  protocol::TCommandStream* reply = SendCall(stream);
  if (reply == nullptr) return;
  protocol::TPasswordCheckReply answer;
  answer.Read(*reply);
  if (!answer.accepted) throw ELogonRefused(INVALIDUSERPASSWORD);
}

void TDistributedConnection::SetDelegate(int32_t ADelegateID) {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TSetDelegateRequest::kCommand);
  protocol::TSetDelegateRequest{ADelegateID}.Write(stream);
  protocol::TCommandStream* reply = SendCall(stream);
  if (reply == nullptr) return;
  protocol::TSetDelegateReply acting;
  acting.Read(*reply);
  // The user's own IDs are saved before being overwritten. User 7 with resource 40, acting for
  // user 9 with resource 55, ends with originating IDs 7 and 40 and current IDs 9 and 55.
  fOriginatingResID = fResID;
  fOriginatingUserID = fUserID;
  fResID = acting.resourceID;
  fUserID = acting.userID;
}

// Connect takes -1 as no choice and then sends no SetDelegate.
int32_t TDistributedConnection::PickDelegate(const TDelegatesList&) { return -1; }

void TDistributedConnection::RunScript(int32_t Index, const core::TStringList& ParameterValues) {
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TRunScriptRequest::kCommand);
  protocol::TRunScriptRequest request;
  request.index = Index;
  request.values.Assign(ParameterValues);
  request.Write(stream);
  // The returned stream is ignored because nothing in it is needed; a server error arrives as an
  // exception thrown through SendCall.
  SendCall(stream);
}

void TDistributedConnection::SetDefaultFilter(const std::string& FilterName,
                                              const std::string& ParamsStr) {
  LogIfOn("Setting Default Filter (scenario Functionality)");
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TSetDefaultFilterRequest::kCommand);
  protocol::TSetDefaultFilterRequest{FilterName, ParamsStr}.Write(stream);
  SendCall(stream);
}

void TDistributedConnection::StartAudit(const std::string& AuditText) {
  LogIfOn("Start Audit");
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TConnectionStartAuditRequest::kCommand);
  protocol::TConnectionStartAuditRequest{AuditText}.Write(stream);
  SendCall(stream);
}

void TDistributedConnection::EndAudit() {
  LogIfOn("End Audit");
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  InitFunctionCall(stream, protocol::TConnectionEndAuditRequest::kCommand);
  protocol::TConnectionEndAuditRequest{}.Write(stream);
  SendCall(stream);
}

// Does nothing while there is no keep-alive, which is also the state after StartKeepAlive failed.
void TDistributedConnection::SendKeepAliveNow() {
  if (fKeepAlive) fKeepAlive->KeepAliveMessage();
}

void TDistributedConnection::MinimiseMemory() {
  if (fCommunicator) fCommunicator->MinimiseMemory();
}

void TDistributedConnection::StartKeepAlive() {
  try {
    fKeepAlive = std::make_unique<TKeepAlive>(fCommunicator, 300000);
  } catch (const std::exception& e) {
    // A connection works without keep-alives; an idle one may be dropped.
    core::Log(std::string("Keep alive not created: ") + e.what());
  }
}

}  // namespace kov::appclient
