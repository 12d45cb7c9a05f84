// The transaction batch of a server connection: a transaction travels as
// one batch message (start, every change, commit with the data events), and
// the frees of remote objects made during it as one more.

#include "appclient/connection/connection_errors.h"
#include "appclient/connection/connection_settings.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/id_reserve.h"
#include "core/log/core_log.h"
#include "database/changes/data_event.h"
#include "database/changes/data_events_part.h"
#include "protocol/commands/distributed_connection_codec.h"
#include "protocol/protocol_errors.h"

namespace kov::appclient {

namespace {
void LogBatchIfOn(const std::string& text) {
  if (core::LogStream().Logging) core::Log(text);
}
}  // namespace

void TDistributedConnection::RegisterInterestinTransaction(TTransactionEndProc proc) {
  fTEPA.push_back(std::move(proc));
}

void TDistributedConnection::AddToTransactionBatch(protocol::TCommandStream& message) {
  fTransactionStream.AddSubStream(message, {});
}

void TDistributedConnection::RegisterInterestInTransaction(TTransactionEndHandler handler) {
  fTEPA.push_back([handler = std::move(handler)](TTransactionEndType type) {
    if (handler) handler(type == teCommit);
  });
}

TConnectionIDReserves& TDistributedConnection::IDReserves() {
  if (!idReserves_) idReserves_ = std::make_unique<TConnectionIDReserves>(fCommunicator);
  return *idReserves_;
}

void TDistributedConnection::EndTransaction(TTransactionEndType type) {
  // The list is taken first so that a procedure that registers again, or
  // raises, cannot leave stale entries behind.
  std::vector<TTransactionEndProc> procs;
  procs.swap(fTEPA);
  for (TTransactionEndProc& proc : procs)
    if (proc) proc(type);
}

void TDistributedConnection::StartTransaction() {
  if (!ConnectionSettings().UseTransactions) return;
  if (fInTransaction) throw Exception("Start Transaction called but transaction was already opened");
  LogBatchIfOn("Start Transaction");
  TCommunicator& comm = GetCommunicator();
  fTransactionStream.clearAll();
  comm.SetOverrideFreeStream(&fOverrideFreeStream);
  comm.SetDisableCreateInBatch(true);
  protocol::TCommandStream start(64);
  InitFunctionCall(start, protocol::TStartTransactionRequest::kCommand);
  protocol::TStartTransactionRequest{}.Write(start);
  fTransactionStream.AddSubStream(start, {});
  fInTransaction = true;
}

void TDistributedConnection::DelayedCommitHandler(protocol::TCommandStream& reply) {
  // Only noted here: the outcome is decided once every reply of the batch
  // has been seen.
  commitReplied_ = true;
  commitError_.clear();
  if (reply.CommandType() != protocol::ctException) return;
  commitRefused_ = true;
  // The stream's own reader of the server's error, which also reports what
  // a cut-short error body carried.
  try {
    reply.RaiseServerException();
  } catch (const protocol::EServerException& e) {
    commitError_ = e.ExceptionMessage();
  }
}

void TDistributedConnection::EmptyTransactionStreams() {
  fTransactionStream.clearAll();
  if (fCommunicator) fCommunicator->ClientCommandStream.Clear();
}

void TDistributedConnection::SendFreesAndEmptyStreams() {
  try {
    ProcessFrees();
  } catch (...) {
    EmptyTransactionStreams();
    throw;
  }
  EmptyTransactionStreams();
}

void TDistributedConnection::CommitTransaction(database::TKODataEventList* events) {
  if (!ConnectionSettings().UseTransactions) return;
  if (!fInTransaction) throw Exception("Commit called when not in transaction");
  TCommunicator& comm = GetCommunicator();
  try {
    protocol::TCommandStream commit(256);
    InitFunctionCall(commit, protocol::TCommitTransactionRequest::kCommand);
    database::TKODataEventList none;
    database::TDataEventsPart eventsPart(events != nullptr ? *events : none);
    protocol::TCommitTransactionRequest request(eventsPart);
    request.flag.withEvents = events != nullptr && events->count() > 0;
    request.Write(commit);
    commitReplied_ = false;
    commitRefused_ = false;
    commitError_.clear();
    fTransactionStream.AddSubStream(
        commit, [this](protocol::TCommandStream& reply) { DelayedCommitHandler(reply); });
    LogBatchIfOn("Sending Transaction");
    fInTransaction = false;
    const bool accepted = comm.SendBatchStream(&fTransactionStream);
    // The server stores a batch whole or not at all, so a refused member
    // means nothing was stored even when the commit itself was answered.
    if (commitRefused_ || !accepted || !commitReplied_) {
      EndTransaction(teRollback);
      if (commitRefused_) throw ECommitFailed("Commit failed changes not posted - " + commitError_);
      if (!commitReplied_)
        throw ECommitFailed("Commit failed changes not posted - the server did not answer");
      throw ECommitFailed(
          "Commit failed changes not posted - the server refused a change of the transaction");
    }
    EndTransaction(teCommit);
  } catch (...) {
    fInTransaction = false;
    // Tables not yet told how the transaction ended (it never reached the
    // server, or no answer came) drop their changes and read again.
    if (!fTEPA.empty()) EndTransaction(teRollback);
    SendFreesAndEmptyStreams();
    throw;
  }
  SendFreesAndEmptyStreams();
}

void TDistributedConnection::Rollback() {
  if (!ConnectionSettings().UseTransactions) return;
  if (fInTransaction) {
    fInTransaction = false;
    EndTransaction(teRollback);
  }
  try {
    ProcessFrees();
  } catch (...) {
    fTransactionStream.clearAll();
    throw;
  }
  fTransactionStream.clearAll();
}

void TDistributedConnection::ProcessFrees() {
  LogBatchIfOn("Sending Frees batch after transaction");
  TCommunicator& comm = GetCommunicator();
  struct Restore {
    TCommunicator& comm;
    protocol::TBatchCommandStream& frees;
    ~Restore() {
      frees.clearAll();
      comm.SetOverrideFreeStream(nullptr);
      comm.SetDisableCreateInBatch(false);
    }
  } restore{comm, fOverrideFreeStream};
  // Nothing to free means nothing to send.
  if (fOverrideFreeStream.Size() > 0) comm.SendBatchStream(&fOverrideFreeStream);
}

}  // namespace kov::appclient
