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
    return;
  }
  RequireReply(comm.IssueCommand(stream));
}

std::string TDistUpdatesPasser::GetStringData(const std::string& ARetrievalString) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdGetStringData);
  stream.WriteString(ARetrievalString);
  protocol::TCommandStream& reply = *RequireReply(comm.IssueCommand(stream));
  const int32_t length = core::ReadIntFromStream(reply);
  if (length < 1) return std::string();
  if (length > reply.Size() - reply.Position())
    throw protocol::EMessageFormatError("The attribute value's length " + std::to_string(length) +
                                        " passes the end of the reply");
  std::string bytes(static_cast<size_t>(length), '\0');
  reply.ReadBuffer(bytes.data(), length);
  return bytes;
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
