/*
 * Sends attribute changes and two kinds of read to a server object. The calls share the
 * communicator's one command stream, so each takes the communication lock before touching it and
 * holds the lock until its reply is decoded. Reads wait for their reply, while an apply inside a
 * transaction only joins the batch.
 */
#include "appclient/data/updates_passer.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/reply_reading.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"
#include "protocol/attribute_update_stream.h"
#include "protocol/commands/updates_passer_codec.h"

namespace kov::appclient {

TDistUpdatesPasser::TDistUpdatesPasser(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  Create(protocol::kUpdatesPasserClass);
}

void TDistUpdatesPasser::ApplyUpdates(const protocol::TAttributeUpdateStream& Content,
                                      IDataConnection* Transaction) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TApplyUpdatesRequest::kCommand);
  protocol::TApplyUpdatesRequest{Content}.Write(stream);
  if (Transaction != nullptr) {
    // The encoded call now belongs to the batch, so the shared stream is emptied and the method
    // returns without looking for a reply; there is none before the commit.
    Transaction->AddToTransactionBatch(stream);
    stream.Clear();
    NoteTableChangeTaken(Transaction, {});
    return;
  }
  // A missing or refused reply raises here, so the table change is noted only after the server has
  // accepted it.
  RequireReply(comm.IssueCommand(stream));
  // The attribute tables are named by number only.
  NoteTableChangeTaken(nullptr, {});
}

std::string TDistUpdatesPasser::GetStringData(const std::string& ARetrievalString) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TAttributeValueRequest::kCommand);
  protocol::TAttributeValueRequest{ARetrievalString}.Write(stream);
  protocol::TAttributeValueReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  // The caller's own string is built before the lock is released, so it does not depend on the
  // reply once another call can run.
  return std::string(reply.bytes);
}

std::string TDistUpdatesPasser::GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID, int32_t AttrID,
                                                     int32_t FieldID,
                                                     const std::string& MarkupTxt) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::THTMLBlobRequest::kCommand);
  protocol::THTMLBlobRequest{TBLID, SETID, AttrID, FieldID, MarkupTxt}.Write(stream);
  protocol::THTMLBlobReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  // A member of a local is not moved implicitly on return; without the move the whole page would
  // be copied.
  return std::move(reply.page);
}

}  // namespace kov::appclient
