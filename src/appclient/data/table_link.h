#pragma once

// The client side of a table's server object: it fetches the record blocks
// of rows by ID, reports the table's block size, writes row changes, reads
// the undo data of the last batch, brackets audited actions and hands out
// new record IDs. Layouts in docs/formats.md.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appclient/remote_object.h"
#include "schema/records/internal_table.h"

namespace kov::appclient {

class IDataConnection;

// Not thread-safe: one thread at a time (its communicator serialises the
// exchanges).
class TCSTableLink : public TBaseCSObject {
 public:
  // Creates the server object for the table on the communicator.
  TCSTableLink(std::shared_ptr<TCommunicator> communicator, std::string tableName);

  const std::string& TableName() const { return fTableName; }

  // The most IDs one refresh call carries: a longer list goes in calls of
  // this many, so neither side holds one huge statement, message or reply.
  static constexpr size_t kRefreshBatchIDs = 4096;

  // Fills every row of the list from the server, in ascending ID order: a
  // zero-length block marks the row deleted; a change count follows each
  // row found. Sends nothing for an empty list; empties the list. The rows
  // go in calls of at most kRefreshBatchIDs; each call's rows leave the
  // list once filled, so after a failure the list holds only the rows not
  // yet filled.
  void RefreshRecords(schema::TRefreshList& records);
  // The byte size of the table's record data.
  int32_t SetUpFieldsList();
  // Writes the changes, highest ID first (the list is sorted so). With a
  // transaction the call joins its batch and answers true; otherwise the
  // server's answer, and appends take their new IDs from the reply.
  bool MakeTableChanges(schema::TTableChangesList& changes, IDataConnection* transaction);
  // The server's undo data of the last batch, whole, and the structure
  // version it was written under.
  std::vector<uint8_t> GetUndoRecords(int32_t& structureVersion);
  void CompleteUndo();
  void StartAudit(const std::string& description);
  void EndAudit(bool alwaysAddToUndoStack);
  // Count new record IDs.
  std::vector<int32_t> GetInsertIDs(int32_t count);
  // Whether the server stores a row of the ID, whether the user sees it or
  // not; asked only with the table's delete right.
  bool RowExists(int32_t id);

 private:
  protocol::TCommandStream& StartCall(int32_t command);
  // Fills the rows of one refresh call from its reply, in the list's order.
  void FillRows(protocol::TCommandStream& reply, schema::TRefreshList::iterator first,
                schema::TRefreshList::iterator last);

  std::string fTableName;
};

}  // namespace kov::appclient
