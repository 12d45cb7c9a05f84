#pragma once

// What the schema benchmarks stand on: a table whose records are all cached
// already (no server side), and a dataset showing a fixed list of them.

#include <string>
#include <vector>

#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"

namespace kov::schema::bench {

// The table's server side is not needed: every record is already cached.
class CachedTable : public TInternalTable {
 public:
  using TInternalTable::TInternalTable;
  void RefreshRecords(TRefreshList&) override {}
  bool SendTableChanges(TTableChangesList&) override { return false; }
};

// A dataset showing a fixed list of a table's cached records; its batch
// post sends nothing.
class CachedRecordsDataSet : public TQ3DataSet {
 public:
  CachedRecordsDataSet(TInternalTable& table, const std::vector<TRecordRef<TTableRecord>>& rows)
      : table_(table), rows_(rows) {}
  ~CachedRecordsDataSet() override { Close(); }

 protected:
  bool OpenData() override {
    SetFieldsList(&table_.FieldsList());
    return true;
  }
  void CloseData() override {}
  bool OwnsFieldsList() override { return false; }
  int32_t GetNextXRecords(int32_t) override {
    if (placed_) return 0;
    RecordsList().reserve(rows_.size());
    for (const auto& row : rows_) AddDataRecordToDS(row);
    placed_ = true;
    return static_cast<int32_t>(rows_.size());
  }
  bool DoBatchPost() override { return false; }

 private:
  TInternalTable& table_;
  const std::vector<TRecordRef<TTableRecord>>& rows_;
  bool placed_ = false;
};

}  // namespace kov::schema::bench
