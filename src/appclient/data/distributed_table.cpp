#include "appclient/data/distributed_table.h"

#include <algorithm>

#include "appclient/data/data_connection.h"
#include "appclient/data/id_reserve.h"
#include "appclient/data/table_link.h"
#include "appclient/data/undo_dataset.h"
#include "database/changes/table_generations.h"
#include "schema/record_settings.h"
#include "schema/tables/table_info.h"
#include "sql/database.h"
#include "sql/db_con_factory.h"

namespace kov::appclient {

using schema::TRecordRef;
using schema::TTableRecord;

// ------------------------------------------------ TTableConnectionTransaction

void TTableConnectionTransaction::Add(const TRecordRef<TTableRecord>& record) {
  fTransactionHash[record->ID] = record;
}

TRecordRef<TTableRecord> TTableConnectionTransaction::Find(int32_t ID) const {
  auto found = fTransactionHash.find(ID);
  if (found != fTransactionHash.end()) return found->second;
  // A row the transaction's posts changed in the cache reads as they left
  // it: the server answers the stored row until the commit, and its older
  // change count would otherwise have the cache fetch that row again over
  // the transaction's own change. A row the transaction deleted is left to
  // the cache, as before.
  auto changed = fCachedChanges.find(ID);
  if (changed != fCachedChanges.end() && !changed->second.Row->GetDeleted())
    return changed->second.Row;
  return nullptr;
}

void TTableConnectionTransaction::NoteCachedChange(const schema::TTableChange& change) {
  TTableRecord& row = *change.TableRecord;
  if (dynamic_cast<schema::TDuplicateTableRecord*>(&row) != nullptr) {
    // An edit begun before the transaction made its copy outside it: the
    // transaction takes the copy now, so that its end lets the cache go of
    // the row as for an edit begun inside it.
    fTransactionHash.try_emplace(row.ID, change.TableRecord);
    return;
  }
  if (fCachedChanges.contains(row.ID)) return;
  // A copy is never written, so it keeps no block to give back.
  TCachedChange& noted = fCachedChanges[row.ID];
  noted.Row = change.TableRecord;
  noted.Replacing = static_cast<bool>(change.Replaces);
  if (!noted.Replacing) {
    noted.Before = change.BlockBefore();
    noted.ChangeCountBefore = row.StoredChangeCount();
  }
}

void TTableConnectionTransaction::UndoCachedChanges() {
  for (auto& [id, noted] : fCachedChanges) {
    // Datasets that show a row changed in place show it as it was; other
    // sessions read a copy without the cache's lock, so it is never
    // written. Either way the cache lets go of the row: a commit whose
    // answer never came may have been stored, so the row is read again.
    if (!noted.Replacing) {
      TTableRecord& row = *noted.Row;
      row.Data = std::move(noted.Before);
      row.SetChangeCount(noted.ChangeCountBefore);
      row.SetDeleted(false);
    }
    fOwningTable->CacheInvalidateID(id);
  }
}

void TTableConnectionTransaction::TransactionEnded(bool committed) {
  if (!committed) UndoCachedChanges();
  fCachedChanges.clear();
  for (auto& [id, record] : fTransactionHash) {
    auto* copy = dynamic_cast<schema::TDuplicateTableRecord*>(record.Get());
    if (copy == nullptr) continue;
    if (!committed) copy->SetChangeCount(copy->DuplicateOf().StoredChangeCount());
    fOwningTable->CacheInvalidateID(id);
  }
  fTransactionHash.clear();
  // The table's changes of the transaction are stored only now.
  if (committed) database::NoteTableChanged(fOwningTable->TableInfo().TableName());
  fOwningTable->RemoveTCT(this);
}

// ------------------------------------------------------------ link holding

TDistributedTable::LinkHold::LinkHold(TCSTableLink* link, std::unique_ptr<TCSTableLink> owned)
    : link_(link), owned_(std::move(owned)) {}

TDistributedTable::LinkHold::LinkHold(LinkHold&& other) noexcept
    : link_(std::exchange(other.link_, nullptr)), owned_(std::move(other.owned_)) {}

TDistributedTable::LinkHold::~LinkHold() = default;

// -------------------------------------------------------- TDistributedTable

TDistributedTable::TDistributedTable(schema::TTableInfo& info) : TInternalTable(info) {}

TDistributedTable::~TDistributedTable() = default;

void TDistributedTable::CreateLinkToServer() {
  if (!schema::RecordLayerSettings().SharedStructure && !fTableLink)
    fTableLink = std::make_unique<TCSTableLink>(CurrentCommunicator(), TableInfo().TableName());
  std::lock_guard guard(tctLock_);
  fTCTList.clear();
}

bool TDistributedTable::GetLinkToServerExists() const {
  return fTableLink && fTableLink->GetHandle() != 0;
}

TDistributedTable::LinkHold TDistributedTable::GetTableLink() {
  if (schema::RecordLayerSettings().SharedStructure || !fTableLink) {
    auto link = std::make_unique<TCSTableLink>(CurrentCommunicator(), TableInfo().TableName());
    TCSTableLink* raw = link.get();
    return LinkHold(raw, std::move(link));
  }
  return LinkHold(fTableLink.get(), nullptr);
}

std::string TDistributedTable::SessionLogic(const char* kind, const std::string& own) {
  if (sql::TQ3Database* session = sql::TDbConFactory::getInstance()) {
    std::string logic;
    session->GetLogic(TableInfo().TableName() + "." + kind, logic);
    return logic;
  }
  return own;
}

std::string TDistributedTable::GetReadSecurityLogic() {
  return SessionLogic("Read", TInternalTable::GetReadSecurityLogic());
}
std::string TDistributedTable::GetUpdateSecurityLogic() {
  return SessionLogic("Update", TInternalTable::GetUpdateSecurityLogic());
}
std::string TDistributedTable::GetUpdatableSecurityLogic() {
  return SessionLogic("Updateable", TInternalTable::GetUpdatableSecurityLogic());
}
std::string TDistributedTable::GetDeleteSecurityLogic() {
  return SessionLogic("Delete", TInternalTable::GetDeleteSecurityLogic());
}
std::string TDistributedTable::GetAppendSecurityLogic() {
  return SessionLogic("Append", TInternalTable::GetAppendSecurityLogic());
}

void TDistributedTable::SetUpFieldsList() { fRecordDataSize = GetTableLink()->SetUpFieldsList(); }

void TDistributedTable::RefreshRecords(schema::TRefreshList& RecordsList) {
  if (RecordsList.empty() || TableInfo().GetIdFieldInfo() == nullptr) return;
  LinkHold link = GetTableLink();
  try {
    link->RefreshRecords(RecordsList);
  } catch (const std::exception&) {
    link->RefreshRecords(RecordsList);
  }
}

std::shared_ptr<TTableConnectionTransaction> TDistributedTable::CurrentTCT() {
  IDataConnection* connection = CurrentDataConnection();
  if (connection == nullptr || !connection->InTransaction()) return nullptr;
  return FindTCT(connection);
}

TRecordRef<TTableRecord> TDistributedTable::GetTableRecord(int32_t ID, int32_t ChangeCount,
                                                           schema::TRefreshList& RefreshList) {
  if (auto entry = CurrentTCT()) {
    if (TRecordRef<TTableRecord> own = entry->Find(ID)) return own;
  }
  return TInternalTable::GetTableRecord(ID, ChangeCount, RefreshList);
}

bool TDistributedTable::StoredRowExists(int32_t ID) {
  if (auto entry = CurrentTCT()) {
    if (entry->Find(ID)) return true;
  }
  return GetTableLink()->RowExists(ID);
}

void TDistributedTable::GetTableRecords(std::span<const int32_t> IDs,
                                        std::span<const int32_t> ChangeCounts,
                                        schema::TRefreshList& RefreshList,
                                        std::vector<TRecordRef<TTableRecord>>& Rows,
                                        std::vector<schema::TRecordFetchFailure>& Failures,
                                        size_t EarlierRows) {
  const std::shared_ptr<TTableConnectionTransaction> entry = CurrentTCT();
  if (!entry || entry->Count() == 0) {
    TInternalTable::GetTableRecords(IDs, ChangeCounts, RefreshList, Rows, Failures, EarlierRows);
    return;
  }
  // The rows the transaction holds answer for themselves; the others go to
  // the cache together, and their answers and failures go back to their
  // places in the batch.
  std::vector<size_t> places;
  std::vector<int32_t> ids, counts;
  Rows.clear();
  Rows.resize(IDs.size());
  for (size_t i = 0; i < IDs.size(); ++i) {
    if (TRecordRef<TTableRecord> own = entry->Find(IDs[i])) {
      Rows[i] = std::move(own);
      continue;
    }
    places.push_back(i);
    ids.push_back(IDs[i]);
    if (!ChangeCounts.empty()) counts.push_back(ChangeCounts[i]);
  }
  std::vector<TRecordRef<TTableRecord>> cached;
  const size_t firstFailure = Failures.size();
  TInternalTable::GetTableRecords(ids, counts, RefreshList, cached, Failures, EarlierRows);
  for (size_t k = 0; k < places.size(); ++k) Rows[places[k]] = std::move(cached[k]);
  for (size_t f = firstFailure; f < Failures.size(); ++f)
    Failures[f].Index = places[Failures[f].Index];
}

std::shared_ptr<TTableConnectionTransaction> TDistributedTable::FindTCT(
    IDataConnection* connection) {
  std::lock_guard guard(tctLock_);
  for (const auto& entry : fTCTList)
    if (entry->OwningConnection() == connection) return entry;
  return nullptr;
}

std::shared_ptr<TTableConnectionTransaction> TDistributedTable::GetOrCreateTCT() {
  IDataConnection* connection = CurrentDataConnection();
  if (auto existing = FindTCT(connection)) return existing;
  if (connection == nullptr) {
    throw Exception(
        "Trying To create a TableConnectionTransaction but not passed a valid connection");
  }
  if (!connection->InTransaction()) {
    throw Exception(
        "Trying To create a TableConnectionTransaction but not passed a connection which is in a "
        "transaction");
  }
  auto entry = std::make_shared<TTableConnectionTransaction>(*this, *connection);
  {
    std::lock_guard guard(tctLock_);
    fTCTList.push_back(entry);
  }
  // The handler holds the entry weakly: a table freed before the
  // transaction ends takes its entries with it.
  std::weak_ptr<TTableConnectionTransaction> weak = entry;
  connection->RegisterInterestInTransaction([weak](bool committed) {
    if (auto alive = weak.lock()) alive->TransactionEnded(committed);
  });
  return entry;
}

void TDistributedTable::RemoveTCT(const TTableConnectionTransaction* entry) {
  std::lock_guard guard(tctLock_);
  std::erase_if(fTCTList, [entry](const auto& e) { return e.get() == entry; });
}

size_t TDistributedTable::TransactionEntryCount() {
  std::lock_guard guard(tctLock_);
  return fTCTList.size();
}

bool TDistributedTable::SendTableChanges(schema::TTableChangesList& TableChangesList) {
  IDataConnection* connection = CurrentDataConnection();
  const bool inTransaction = connection != nullptr && connection->InTransaction();
  std::shared_ptr<TTableConnectionTransaction> entry;
  if (inTransaction) entry = GetOrCreateTCT();
  LinkHold link = GetTableLink();
  if (TableChangesList.empty()) return true;
  if (link->GetCommunicator().Closing()) return false;

  if (inTransaction) {
    // The appends without an ID are counted, then numbered in list order in
    // a second pass: nothing between the passes changes the list.
    const auto unnumbered = [](const std::unique_ptr<schema::TTableChange>& change) {
      return change->ChangeType == schema::TC_Append && change->TableRecord->ID < 1;
    };
    const auto count = static_cast<int32_t>(
        std::count_if(TableChangesList.begin(), TableChangesList.end(), unnumbered));
    if (count > 0) {
      std::vector<int32_t> ids = connection->IDReserves().TakeReservedIDsForBatchInsert(
          TableInfo().TableName(), count);
      if (ids.empty()) ids = link->GetInsertIDs(count);
      size_t next = 0;
      for (const auto& change : TableChangesList)
        if (unnumbered(change)) change->TableRecord->ID = ids[next++];
    }
  }

  const bool accepted =
      link->MakeTableChanges(TableChangesList, inTransaction ? connection : nullptr);
  if (inTransaction) {
    for (const auto& change : TableChangesList) {
      if (change->ChangeType == schema::TC_Append)
        entry->Add(change->TableRecord);
      else
        entry->NoteCachedChange(*change);
    }
  }
  return accepted;
}

void TDistributedTable::StartAuditBatch(const std::string& Description) {
  GetTableLink()->StartAudit(Description);
}

void TDistributedTable::EndAuditBatch() { EndAuditBatch(false); }

void TDistributedTable::EndAuditBatch(bool alwaysAddToUndoStack) {
  GetTableLink()->EndAudit(alwaysAddToUndoStack);
}

std::unique_ptr<schema::TQ3DataSet> TDistributedTable::GetUndoDataSet() {
  int32_t version = 0;
  std::vector<uint8_t> undo = GetTableLink()->GetUndoRecords(version);
  return std::make_unique<TDistUndoDataset>(*this, std::move(undo), version);
}

void TDistributedTable::CompleteUndo() { GetTableLink()->CompleteUndo(); }

void TDistributedTable::HandleDuplicate(TTableRecord& ARecord) {
  IDataConnection* connection = CurrentDataConnection();
  if (connection == nullptr || !connection->InTransaction()) return;
  GetOrCreateTCT()->Add(TRecordRef<TTableRecord>::Share(&ARecord));
}

}  // namespace kov::appclient
