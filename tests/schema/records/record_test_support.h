#pragma once

// Tables for the record tests: stored columns added in block order.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::schema::test {

inline void AddStoredColumn(TTableInfo& table, const std::string& name, core::TFieldType type,
                            uint16_t size) {
  auto field = std::make_unique<TTableFieldInfo>();
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetSize(size);
  field->SetFieldNumber(table.FieldsList().Count());
  table.AddField(std::move(field));
}

// The application-server side of a table, played by the test: RefreshRecords
// fills each row from ServerRows (a row it does not have comes back deleted)
// and records the batches; SendTableChanges answers Accept.
class TFakeServerTable : public TInternalTable {
 public:
  using TInternalTable::TInternalTable;

  void RefreshRecords(TRefreshList& RecordsList) override {
    std::vector<int32_t> batch;
    for (auto& [id, row] : RecordsList) {
      batch.push_back(id);
      auto found = ServerRows.find(id);
      if (found == ServerRows.end()) {
        row->Data.clear();
        row->SetDeleted(true);
      } else {
        row->Data = found->second.first;
        row->SetChangeCount(found->second.second);
      }
      row->SetNeedsRefreshing(false);
    }
    Batches.push_back(batch);
  }
  bool SendTableChanges(TTableChangesList&) override { return Accept; }
  void HandleDuplicate(TTableRecord&) override { ++Duplicates; }

  // Block and change count by ID.
  std::map<int32_t, std::pair<TRecordBlock, int32_t>> ServerRows;
  std::vector<std::vector<int32_t>> Batches;
  bool Accept = true;
  int Duplicates = 0;
};

// A table information whose rows a fake server table keeps, reached through
// RecordAccess as a driver's table would be.
class TRowsKeptTable : public TTableInfo {
 public:
  ITableRecordAccess* RecordAccess() override { return rows.get(); }
  std::unique_ptr<TFakeServerTable> rows;
};

}  // namespace kov::schema::test
