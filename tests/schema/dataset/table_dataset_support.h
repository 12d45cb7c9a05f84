#pragma once

// A resource table for the table and move-to dataset tests: an ID, a name
// and a change count, rows as the server would send them, and a server side
// that records the change lists it is sent (type and ID of each change, in
// order) and gives appended rows the next free ID.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "records/record_test_support.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::schema::test {

class TRecordingServerTable : public TFakeServerTable {
 public:
  using TFakeServerTable::TFakeServerTable;

  bool SendTableChanges(TTableChangesList& TableChangesList) override {
    std::vector<std::pair<TChangeType, int32_t>> sent;
    for (const auto& change : TableChangesList) {
      if (change->ChangeType == TC_Append && Accept) change->TableRecord->ID = NextID++;
      sent.emplace_back(change->ChangeType, change->TableRecord->ID);
    }
    Sent.push_back(sent);
    return Accept;
  }

  std::vector<std::vector<std::pair<TChangeType, int32_t>>> Sent;
  int32_t NextID = 100;
};

class ResourceTable {
 public:
  ResourceTable() {
    info.SetTableName("RES");
    info.SetIDFieldName("RES_ID");
    info.SetHasID(true);
    info.SetHasChangeCount(true);
    AddStoredColumn(info, "RES_ID", core::ftInteger, 4);
    AddStoredColumn(info, "RES_NAME", core::ftString, 20);
    table.Open();
    for (int32_t id : {7, 8, 9}) Serve(id, "res" + std::to_string(id), 3);
  }
  void Serve(int32_t id, const std::string& name, int32_t changeCount) {
    TRecordBlock block = NewRecordBlock(2);
    WriteFieldData(block, BlockFieldOf(*info.GetFieldInfo("RES_ID")), &id, -1);
    char text[21] = {};
    std::strncpy(text, name.c_str(), 20);
    WriteFieldData(block, BlockFieldOf(*info.GetFieldInfo("RES_NAME")), text, -1);
    table.ServerRows[id] = {block, changeCount};
  }
  // The cached row of the ID, fetched (and refreshed) when missing.
  TRecordRef<TTableRecord> Cached(int32_t id) {
    TRefreshList refresh;
    TRecordRef<TTableRecord> row = table.GetTableRecord(id, -1, refresh);
    if (!refresh.empty()) table.RefreshRecords(refresh);
    return row;
  }
  static std::string Name(TTableRecord& row) {
    char text[22] = {};
    if (!row.GetFieldData(1, text, hd_Now, 0)) return "<null>";
    return text;
  }
  static int32_t ID(TTableRecord& row) {
    int32_t id = -1;
    if (!row.GetFieldData(0, &id, hd_Now, 0)) return -1;
    return id;
  }

  TTableInfo info;
  TRecordingServerTable table{info};
};

}  // namespace kov::schema::test
