#include "appclient/data/attach_updater.h"

#include <mutex>

#include "appclient/communicator.h"
#include "appclient/data/data_connection.h"
#include "appclient/data/reply_reading.h"
#include "core/stream/value_encoding.h"
#include "database/attachments/attachment_list.h"
#include "protocol/command_stream.h"
#include "protocol/remote_classes.h"

namespace kov::appclient {

int32_t StoredAttachmentID(const std::string& RetrievalString) {
  return database::StoredAttachmentNumber(RetrievalString).value_or(protocol::kNewAttachmentID);
}

TDistAttachUpdater::TDistAttachUpdater(std::shared_ptr<TCommunicator> communicator)
    : TBaseCSObject(std::move(communicator)) {
  Create(protocol::kAttachUpdaterClass);
}

void TDistAttachUpdater::SaveChanges(const database::TAttachmentList& List,
                                     IDataConnection* Transaction) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdSaveAttachments);
  core::writeIntToStream(List.ID(), stream);
  core::writeStringToStream(List.Tbl(), stream);
  for (const database::TAttachmentFileData* entry : List.ChangedEntries()) {
    core::writeIntToStream(StoredAttachmentID(entry->RetrievalString()), stream);
    core::writeStringToStream(entry->FileName(), stream);
    // The deleted flag, not an empty content, marks a deletion: an empty
    // file is a file like any other.
    core::writeBoolToStream(entry->Null(), stream);
    static const std::string kNoContent;
    WriteByteString(entry->Null() ? kNoContent : entry->DataAsString(), stream);
  }
  if (Transaction != nullptr) {
    Transaction->AddToTransactionBatch(stream);
    stream.Clear();
    NoteTableChangeTaken(Transaction, List.Tbl());
    return;
  }
  RequireReply(comm.IssueCommand(stream));
  NoteTableChangeTaken(nullptr, List.Tbl());
}

std::string TDistAttachUpdater::GetStringData(int32_t StoredID) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::cmdGetAttachmentData);
  core::writeIntToStream(StoredID, stream);
  return ReadByteString(*RequireReply(comm.IssueCommand(stream)), "attachment");
}

}  // namespace kov::appclient
