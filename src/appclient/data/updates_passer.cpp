#include "appclient/data/updates_passer.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/reply_reading.h"
#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/protocol_errors.h"
#include "protocol/attribute_update_stream.h"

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
  InitFunctionCall(stream, protocol::cmdApplyUpdates);
  protocol::WriteAttributeUpdateStream(Content, stream);
  if (Transaction != nullptr) {
    Transaction->AddToTransactionBatch(stream);
    stream.Clear();
    NoteTableChangeTaken(Transaction, {});
    return;
  }
  RequireReply(comm.IssueCommand(stream));
  // The attribute tables are named by number only.
  NoteTableChangeTaken(nullptr, {});
}

std::string TDistUpdatesPasser::GetStringData(const std::string& ARetrievalString) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdGetStringData);
  stream.WriteString(ARetrievalString);
  return ReadByteString(*RequireReply(comm.IssueCommand(stream)), "attribute value");
}

std::string TDistUpdatesPasser::GetHTMLBlobAttribute(int32_t TBLID, int32_t SETID, int32_t AttrID,
                                                     int32_t FieldID,
                                                     const std::string& MarkupTxt) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdGetHTMLBlobAttribute);
  for (int32_t id : {TBLID, SETID, AttrID, FieldID}) core::writeIntToStream(id, stream);
  stream.WriteString(MarkupTxt);
  return RequireReply(comm.IssueCommand(stream))->ReadString();
}

}  // namespace kov::appclient
