#pragma once

// The rows that undo the last batch of a remote table, as the server sent
// them: rows to restore (shown by the dataset) and IDs of rows the undo
// deletes. Posting the dataset tells the server to complete the undo.
//
//   auto undo = table.GetUndoDataSet();
//   undo->Open();   // rows to restore; DeleteIDs() the rows to drop
//   undo->BatchPost();

#include <cstdint>
#include <vector>

#include "schema/dataset/table_dataset.h"

namespace kov::appclient {

class TDistributedTable;

// Not thread-safe: one thread at a time. The table must outlive it.
class TDistUndoDataset : public schema::TTableBoundDataSet {
 public:
  TDistUndoDataset(TDistributedTable& table, std::vector<uint8_t> undoStream,
                   int32_t structureVersion);
  ~TDistUndoDataset() override;

  bool GetCanModify() override { return false; }
  int32_t GetDeleteIDCount() const { return static_cast<int32_t>(fDeleteIdArray.size()); }
  // -1 outside the array.
  int32_t GetDeleteID(int32_t index) const;
  void CompleteUndo();
  void CancelUndo() {}

 protected:
  // Reads every entry: kinds 0 and 1 become rows (outside the cache), kind
  // 2 adds a delete ID, other kinds add nothing.
  bool OpenData() override;
  int32_t GetNextXRecords(int32_t) override { return 0; }
  bool DoBatchPost() override;

 private:
  TDistributedTable& fTable;
  std::vector<uint8_t> fUndoStream;
  int32_t structureVersion_;
  std::vector<int32_t> fDeleteIdArray;
};

}  // namespace kov::appclient
