#pragma once

// The datasets that sit directly on an in-memory table (TInternalTable) and
// its record cache. TTableBoundDataSet holds what both share: the table's
// column list (borrowed), its security logic, warnings and errors, its own
// security type, no source to fetch from (the rows are placed, not
// fetched), and a batch post that applies the changes as table changes the
// table sends and then commits, or undoes when anything fails.
// TTableDataSet shows given cached rows of a table; the table builds it
// (TInternalTable::GetRecords, GetCacheDataset).
//
//   std::unique_ptr<TTableDataSet> ds = table.GetRecords({7, 9});
//   ds->Open();
//   for (TQ3DataSet& row : ds->Rows()) Use(row.FieldByName("RES_NAME").AsString());

#include "schema/dataset/q3_dataset.h"
#include "schema/dataset/table_security_dataset.h"

namespace kov::schema {

class TInternalTable;

// Not thread-safe: one thread at a time. The table must outlive it.
class TTableBoundDataSet : public TableSecurityDataSet {
 public:
  TInternalTable& Table() const { return *fTable; }

  bool GetCanModify() override { return true; }

 protected:
  explicit TTableBoundDataSet(TInternalTable& table);

  // The table's own security (its own type, so that posts to a table
  // secured by logic run its update and append logic).
  TInternalTable& SecurityTable() override { return *fTable; }

  void CloseData() override {}
  // The rows placed are all the rows: nothing is ever fetched.
  int32_t GetNextXRecords(int32_t Count) override;
  bool OwnsFieldsList() override { return false; }
  // Applies the batch in list order: an insert row becomes a new row of the
  // table with an append change, every other row adds an update change of
  // itself once, a deletion turns the last change into a deletion, and each
  // value is applied to the row it belongs to. The table sends the list
  // and commits it; a refusal raises "could not make changes to underlying
  // data". On any failure the table undoes the list, the rows the batch
  // appended are hidden as deleted, and the error passes on.
  bool DoBatchPost() override;

 private:
  TInternalTable* fTable;
};

// Not thread-safe: one thread at a time. Built for one use and freed by its
// caller; the table must outlive it.
class TTableDataSet : public TTableBoundDataSet {
 public:
  // Borrows the table's column list; the table adds the rows (each with its
  // own reference) before the caller opens the dataset.
  explicit TTableDataSet(TInternalTable& table);
  ~TTableDataSet() override;

 protected:
  bool OpenData() override { return true; }
};

}  // namespace kov::schema
