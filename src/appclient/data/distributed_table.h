#pragma once

// A schema table whose rows the application server keeps: the in-memory
// table with its shared record cache, whose fetches and writes go through
// the table's server object (TCSTableLink). While a connection is in a
// transaction the table also keeps the rows that transaction appended or
// edited, so the transaction sees its own changes, and corrects the shared
// cache when the transaction ends.
//
//   TDistributedTable table(info);
//   table.CreateLinkToServer();          // on the connection's thread
//   table.Open();
//   table.SetUpFieldsList();
//   std::unique_ptr<TTableDataSet> ds = table.GetRecords({7, 9});

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "schema/records/internal_table.h"

namespace kov::appclient {

class IDataConnection;
class TCSTableLink;
class TDistributedTable;

// The rows one connection's open transaction appended or edited in a
// table, each held with one reference, until the transaction ends; and the
// rows its posts changed in the table's cache, so that a transaction that
// ends without being stored leaves none of its values there.
// Requires: used only by the threads of its connection.
class TTableConnectionTransaction {
 public:
  TTableConnectionTransaction(TDistributedTable& owningTable, IDataConnection& owningConnection)
      : fOwningTable(&owningTable), fOwningConnection(&owningConnection) {}

  IDataConnection* OwningConnection() const { return fOwningConnection; }
  void Add(const schema::TRecordRef<schema::TTableRecord>& record);
  // The transaction's row of the ID: one it appended or holds as an edit's
  // copy, else one its posts changed in the cache (not one it deleted).
  schema::TRecordRef<schema::TTableRecord> Find(int32_t ID) const;
  // A sent update or deletion. An edit's duplicate joins the transaction's
  // rows when none of its ID is there (its edit began before the
  // transaction). Any other row is the cached row itself, changed in place,
  // or the private copy of a shared cache's row that takes its place in the
  // cache as the post commits (change.Replaces); the first change of a row
  // in the transaction keeps its block and change count as they were
  // before.
  void NoteCachedChange(const schema::TTableChange& change);
  // Empties the rows: on commit an edited copy drops the cached row of its
  // ID; on rollback it first takes back the change count of the row it
  // copies, then drops it. On rollback a row changed in place also gets
  // its block and change count back, and the cache drops every row the
  // transaction changed there, so the next read fetches the stored row.
  void TransactionEnded(bool committed);
  // The rows Find may answer: those held and those changed in the cache.
  size_t Count() const { return fTransactionHash.size() + fCachedChanges.size(); }

 private:
  // A row a post of the transaction changed in the cache, as it was before.
  struct TCachedChange {
    schema::TRecordRef<schema::TTableRecord> Row;
    schema::TRowBlock Before;
    int32_t ChangeCountBefore = 0;
    // Row is a copy that took a shared cache's row's place.
    bool Replacing = false;
  };
  void UndoCachedChanges();

  TDistributedTable* fOwningTable;
  IDataConnection* fOwningConnection;
  std::map<int32_t, schema::TRecordRef<schema::TTableRecord>> fTransactionHash;
  std::map<int32_t, TCachedChange> fCachedChanges;
};

// Requires: as TInternalTable; the transaction entries are guarded by the
// table's own lock, the per-call links belong to the calling thread's
// communicator.
class TDistributedTable : public schema::TInternalTable {
 public:
  explicit TDistributedTable(schema::TTableInfo& info);
  ~TDistributedTable() override;

  // The table's permanent link, made on the calling thread's communicator
  // unless the schema is shared between sessions (then each operation makes
  // its own); an existing link is kept.
  void CreateLinkToServer();
  bool GetLinkToServerExists() const;

  // The session's logic stored under the table name and "Read", "Update",
  // "Updateable", "Delete" or "Append" when a session is current on the
  // thread; else the table's own texts.
  std::string GetReadSecurityLogic() override;
  std::string GetUpdateSecurityLogic() override;
  std::string GetUpdatableSecurityLogic() override;
  std::string GetDeleteSecurityLogic() override;
  std::string GetAppendSecurityLogic() override;

  // Asks the server for the size of the table's record data and keeps it.
  void SetUpFieldsList();
  int32_t RecordDataSize() const { return fRecordDataSize; }
  bool SetUnderlyingFieldData() override { return false; }

  // Refreshes the rows in one call; a failed call is tried once more.
  void RefreshRecords(schema::TRefreshList& RecordsList) override;
  // Within the current connection's transaction, the rows it changed first.
  schema::TRecordRef<schema::TTableRecord> GetTableRecord(
      int32_t ID, int32_t ChangeCount, schema::TRefreshList& RefreshList) override;
  // As GetTableRecord for each ID: the transaction's rows first, the rest
  // from the cache in one batch.
  void GetTableRecords(std::span<const int32_t> IDs, std::span<const int32_t> ChangeCounts,
                       schema::TRefreshList& RefreshList,
                       std::vector<schema::TRecordRef<schema::TTableRecord>>& Rows,
                       std::vector<schema::TRecordFetchFailure>& Failures,
                       size_t EarlierRows = 0) override;
  // Outside a transaction the changes are sent at once; within one they join
  // the connection's transaction batch, new rows take reserved IDs (else
  // IDs from the server) first, the appended rows join the transaction and
  // the rows changed in the cache are noted for its end.
  bool SendTableChanges(schema::TTableChangesList& TableChangesList) override;
  void StartAuditBatch(const std::string& Description) override;
  void EndAuditBatch() override;
  void EndAuditBatch(bool alwaysAddToUndoStack);
  // A dataset of the rows the server's undo data restores.
  std::unique_ptr<schema::TQ3DataSet> GetUndoDataSet() override;
  // A row the current transaction appended or edited is there; otherwise
  // the server answers (TCSTableLink::RowExists).
  bool StoredRowExists(int32_t ID) override;
  void HandleDuplicate(schema::TTableRecord& ARecord) override;

  // The undo data's end: the server applies it.
  void CompleteUndo();

  // The open transaction entries (for tests and diagnostics).
  size_t TransactionEntryCount();

 private:
  friend class TTableConnectionTransaction;
  // The link for one operation, given back when the holder goes.
  class LinkHold;
  LinkHold GetTableLink();
  std::shared_ptr<TTableConnectionTransaction> GetOrCreateTCT();
  std::shared_ptr<TTableConnectionTransaction> FindTCT(IDataConnection* connection);
  // The current connection's transaction entry, when it is in a transaction
  // that has one.
  std::shared_ptr<TTableConnectionTransaction> CurrentTCT();
  void RemoveTCT(const TTableConnectionTransaction* entry);
  std::string SessionLogic(const char* kind, const std::string& own);

  std::unique_ptr<TCSTableLink> fTableLink;
  int32_t fRecordDataSize = 0;
  std::mutex tctLock_;
  std::vector<std::shared_ptr<TTableConnectionTransaction>> fTCTList;
};

// A table's permanent link or one made for a single operation.
// Not thread-safe: one thread, the calling thread, for one operation.
class TDistributedTable::LinkHold {
 public:
  LinkHold(TCSTableLink* link, std::unique_ptr<TCSTableLink> owned);
  LinkHold(LinkHold&&) noexcept;
  ~LinkHold();
  TCSTableLink* operator->() const { return link_; }
  TCSTableLink& operator*() const { return *link_; }

 private:
  TCSTableLink* link_;
  std::unique_ptr<TCSTableLink> owned_;
};

}  // namespace kov::appclient
