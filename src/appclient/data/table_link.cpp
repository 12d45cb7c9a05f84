#include "appclient/data/table_link.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appclient/data/data_connection.h"
#include "appclient/data/reply_reading.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "core/log/core_log.h"
#include "core/stream/value_encoding.h"
#include "platform/stream_errors.h"
#include "protocol/commands/table_link_codec.h"
#include "protocol/protocol_errors.h"
#include "protocol/remote_classes.h"
#include "schema/records/record_block.h"

namespace kov::appclient {

TCSTableLink::TCSTableLink(std::shared_ptr<TCommunicator> communicator, std::string tableName)
    : TBaseCSObject(std::move(communicator)), fTableName(std::move(tableName)) {
  core::Log("Creating TableLink for " + fTableName);
  protocol::TCommandStream& stream = GetCommunicator().ClientCommandStream;
  stream.Clear();
  stream.WriteOCString(protocol::kTableLinkClass);
  protocol::TTableLinkCreation{fTableName}.Write(stream);
  Create(stream);
}

protocol::TCommandStream& TCSTableLink::StartCall(int32_t command) {
  TCommunicator& comm = GetCommunicator();
  GetHandle();
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, command);
  return stream;
}

void TCSTableLink::RefreshRecords(schema::TRefreshList& records) {
  if (records.empty()) return;
  core::Log("Refresh " + std::to_string(records.size()) + " Records - Table: " + fTableName);
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  // One list of IDs, its room kept from batch to batch.
  protocol::TRefreshRecordsRequest request;
  request.ids.reserve(std::min(records.size(), kRefreshBatchIDs));
  while (!records.empty()) {
    auto end = records.begin();
    size_t count = 0;
    for (; count < kRefreshBatchIDs && end != records.end(); ++count) ++end;
    protocol::TCommandStream& stream = StartCall(protocol::TRefreshRecordsRequest::kCommand);
    request.ids.clear();
    for (auto it = records.begin(); it != end; ++it) request.ids.push_back(it->first);
    request.Write(stream);
    protocol::TCommandStream& reply = *RequireReply(comm.IssueCommand(stream));
    FillRows(reply, records.begin(), end);
    records.erase(records.begin(), end);
  }
}

void TCSTableLink::FillRows(protocol::TCommandStream& reply, schema::TRefreshList::iterator first,
                            schema::TRefreshList::iterator last) {
  const protocol::TRefreshReplyForm form(core::StructureVersionOf(reply));
  const int width = form.LengthWidth();
  // The rows are read where the reply holds them; the reply's position
  // follows, however the read ends.
  const int64_t start = reply.Seek(0, core::TSeekOrigin::soCurrent);
  std::span<const uint8_t> rest(reply.Body() + start, static_cast<size_t>(reply.Size() - start));
  struct Follow {
    protocol::TCommandStream& reply;
    const uint8_t* const body;
    const std::span<const uint8_t>& rest;
    ~Follow() { reply.Seek(rest.data() - body, core::TSeekOrigin::soBeginning); }
  } follow{reply, reply.Body(), rest};
  for (auto it = first; it != last; ++it) {
    const int32_t id = it->first;
    schema::TTableRecord& row = *it->second;
    // Each flag write is a locked instruction: a flag already as wanted
    // is left alone, and a filled row's flags are cleared in one write.
    if (row.InRefreshQueue()) row.SetInRefreshQueue(false);
    // A reply that stops short is refused: it would otherwise report the
    // rest as gone.
    std::span<const uint8_t> block = form.TakeBlock(rest, id, fTableName);
    if (block.empty()) {
      row.Data.clear();
      row.SetDeleted(true);
      row.SetNeedsRefreshing(false);
      continue;
    }
    // Read straight into the row: the block is made once, at its size.
    row.ReadBlock(block, width);
    int32_t changeCount = 0;
    if (form.TakeChangeCount(rest, changeCount)) {
      if (changeCount != row.StoredChangeCount()) row.SetChangeCount(changeCount);
    } else if (form.WithChangeCount()) {
      // The row's block stands; its count is what the reply lacks.
      if (row.GetDeleted()) row.SetDeleted(false);
      throw platform::EReadError();
    }
    row.EndRefreshFilled();
  }
}

int32_t TCSTableLink::SetUpFieldsList() {
  core::Log("Setting up fields list");
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TTableDataSizeReply reply;
  reply.Read(*RequireReply(comm.IssueCommand(StartCall(protocol::cmdSetUpFieldsList))));
  return reply.size;
}

bool TCSTableLink::MakeTableChanges(schema::TTableChangesList& changes,
                                    IDataConnection* transaction) {
  core::Log("Sending Table Changes - " + fTableName);
  // The tables whose caches let go of the edited rows, found before the
  // communication lock: a row of a shared cache may outlive the table object
  // that fetched it and answers the posting session's own table, whose
  // look-up takes the session's table lock, held while a table is linked
  // through the communication lock.
  std::unordered_map<const schema::TTableRecord*, schema::TInternalTable*> owners;
  for (const auto& change : changes) {
    if (auto* copy = dynamic_cast<schema::TDuplicateTableRecord*>(change->TableRecord.Get()))
      owners.emplace(copy, copy->DuplicateOf().GetTable());
  }
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  if (changes.empty()) return true;
  if (comm.Closing()) return false;
  std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return a->TableRecord->ID > b->TableRecord->ID;
  });
  protocol::TCommandStream& stream = StartCall(protocol::TTableChangesRequest::kCommand);
  protocol::TTableChangesRequest request(core::StructureVersionOf(stream));
  // Each row's block in its wire form, written by the schema layer.
  containers::TMemoryStream blocks;
  std::vector<std::pair<int64_t, int64_t>> spans;
  int32_t appended = 0;
  for (const auto& change : changes) {
    const schema::TTableRecord& row = *change->TableRecord;
    const int64_t from = blocks.Size();
    if (change->ChangeType != schema::TC_Delete) schema::StreamTableData(row.Data, blocks);
    spans.emplace_back(from, blocks.Size() - from);
    if (change->ChangeType == schema::TC_Append) ++appended;
  }
  request.changes.reserve(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    const schema::TTableRecord& row = *changes[i]->TableRecord;
    // GetChangeCount reads the new-row marker as 1.
    request.changes.push_back(
        {row.ID, row.GetChangeCount(), static_cast<uint8_t>(changes[i]->ChangeType),
         std::string_view(reinterpret_cast<const char*>(blocks.Memory()) + spans[i].first,
                          static_cast<size_t>(spans[i].second))});
  }
  request.Write(stream);
  if (transaction != nullptr) {
    transaction->AddToTransactionBatch(stream);
    stream.Clear();
    // Counted when the transaction commits (TTableConnectionTransaction).
    return true;
  }
  protocol::TCommandStream* reply = comm.IssueCommand(stream);
  if (reply == nullptr) return false;
  protocol::TTableChangesReply answer(appended);
  // Once the server says it took the changes, the table has changed and the
  // edited rows' cached copies are stale, even when the rest of the reply
  // (the new IDs) is cut short: the caches let go of them before the
  // reply's fault is raised, and no appended row takes an ID.
  const auto forgetChangedRows = [&] {
    NoteTableChangeTaken(nullptr, fTableName);
    for (const auto& change : changes) {
      const schema::TTableRecord& row = *change->TableRecord;
      if (change->ChangeType == schema::TC_Append) continue;
      if (auto owner = owners.find(&row); owner != owners.end() && owner->second)
        owner->second->CacheInvalidateID(row.ID);
    }
  };
  try {
    answer.Read(*reply);
  } catch (...) {
    if (answer.accepted) forgetChangedRows();
    throw;
  }
  if (!answer.accepted) return false;
  forgetChangedRows();
  auto newID = answer.newIDs.begin();
  for (const auto& change : changes)
    if (change->ChangeType == schema::TC_Append) change->TableRecord->ID = *newID++;
  return true;
}

std::vector<uint8_t> TCSTableLink::GetUndoRecords(int32_t& structureVersion) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TUndoRecordsRequest::kCommand);
  protocol::TUndoRecordsRequest{}.Write(stream);
  protocol::TCommandStream& reply = *RequireReply(comm.IssueCommand(stream));
  structureVersion = core::StructureVersionOf(reply);
  protocol::TUndoRecordsReply undo;
  undo.Read(reply);
  return std::move(undo.undoStream);
}

void TCSTableLink::CompleteUndo() {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  RequireReply(comm.IssueCommand(StartCall(protocol::cmdCompleteUndo)));
}

void TCSTableLink::StartAudit(const std::string& description) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TStartAuditRequest::kCommand);
  protocol::TStartAuditRequest{description}.Write(stream);
  RequireReply(comm.IssueCommand(stream));
}

void TCSTableLink::EndAudit(bool alwaysAddToUndoStack) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TEndAuditRequest::kCommand);
  protocol::TEndAuditRequest request(core::StructureVersionOf(stream));
  request.alwaysAddToUndoStack = alwaysAddToUndoStack;
  request.Write(stream);
  RequireReply(comm.IssueCommand(stream));
}

std::vector<int32_t> TCSTableLink::GetInsertIDs(int32_t count) {
  std::vector<int32_t> ids;
  if (count <= 0) return ids;
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TInsertIDsRequest::kCommand);
  protocol::TInsertIDsRequest{count}.Write(stream);
  protocol::TInsertIDsReply reply(count);
  reply.Read(*RequireReply(comm.IssueCommand(stream)));
  return std::move(reply.ids);
}

bool TCSTableLink::RowExists(int32_t id) {
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = StartCall(protocol::TRowExistsRequest::kCommand);
  protocol::TRowExistsRequest{id}.Write(stream);
  protocol::TCommandStream& reply = *RequireReply(comm.IssueCommand(stream));
  if (RemainingBytes(reply) < 1)
    throw protocol::EMessageFormatError("Invalid reply: no answer whether row " +
                                        std::to_string(id) + " of table " + fTableName +
                                        " is stored");
  protocol::TRowExistsReply answer;
  answer.Read(reply);
  return answer.stored;
}

}  // namespace kov::appclient
