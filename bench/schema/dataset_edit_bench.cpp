// The dataset's edits at realistic sizes, each against a baseline in the
// same run:
// - editing one column of 16,000 rows, each post sent at once (the
//   baseline), and the same edits kept in one batch (BatchEdit) and sent
//   together; the batch must cost about what the single posts cost, not
//   grow with the square of its length;
// - reading all 1,000 columns of a row by name (FieldByName), against
//   reading them by position.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cached_records.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace {

using namespace kov::schema;
namespace core = kov::core;

using kov::schema::bench::CachedRecordsDataSet;
using kov::schema::bench::CachedTable;

// The rows of the list; the batch post accepts the changes without
// applying them, so that only the dataset's own work is measured. The
// rows' rights are not under test.
class EditedRecordsDataSet : public CachedRecordsDataSet {
 public:
  EditedRecordsDataSet(TInternalTable& table, const std::vector<TRecordRef<TTableRecord>>& rows)
      : CachedRecordsDataSet(table, rows) {
    IgnoreSecurity = true;
  }
  bool RecordUpdateable(std::string&) override { return true; }
  bool FieldDataEligable(TField&, const void*, std::string& ErrorString,
                         core::TSecurity) override {
    ErrorString.clear();
    return true;
  }
  int64_t Sent = 0;

 protected:
  bool DoBatchPost() override {
    Sent += static_cast<int64_t>(BatchChanges().size());
    return true;
  }
};

struct Table {
  Table(const std::string& name, int columns, int rows) {
    info.SetTableName(name);
    info.SetIDFieldName(name + "_ID");
    info.SetHasID(true);
    for (int c = 0; c < columns; ++c) {
      auto field = std::make_unique<TTableFieldInfo>();
      field->SetFieldName(c == 0 ? name + "_ID" : name + "_C" + std::to_string(c));
      field->SetFieldType(core::ftInteger);
      field->SetSize(4);
      field->SetFieldNumber(info.FieldsList().Count());
      info.AddField(std::move(field));
    }
    table = std::make_unique<CachedTable>(info);
    table->Open();
    for (int32_t id = 1; id <= rows; ++id) {
      TRecordRef<TTableRecord> row = table->CreateTableRecord(id, true);
      for (int c = 0; c < columns; ++c) {
        const int32_t value = id + c;
        auto& field = static_cast<TTableFieldInfo&>(*info.FieldsList().GetItem(c));
        WriteFieldData(row->Data, BlockFieldOf(field), &value, -1);
      }
      records.push_back(row);
    }
  }
  TTableInfo info;
  std::unique_ptr<CachedTable> table;
  std::vector<TRecordRef<TTableRecord>> records;
};

constexpr int kEditedRows = 16000;

Table& EditedTable() {
  static Table table("RES", 2, kEditedRows);
  return table;
}

// Edits column 1 of every row; in a batch when asked.
void EditEveryRow(benchmark::State& state, bool inBatch) {
  Table& t = EditedTable();
  for (auto _ : state) {
    EditedRecordsDataSet ds(*t.table, t.records);
    ds.Open();
    TField& column = ds.FieldByName("RES_C1");
    if (inBatch) ds.BatchEdit();
    int32_t value = 0;
    for (TQ3DataSet& row : ds.Rows()) {
      row.Edit();
      column.SetAsInteger(++value);
      row.Post();
    }
    if (inBatch) ds.BatchPost();
    if (ds.Sent != kEditedRows) throw std::logic_error("edits lost");
  }
  state.SetItemsProcessed(state.iterations() * kEditedRows);
}

void BM_PostEachEditAtOnce(benchmark::State& state) { EditEveryRow(state, false); }
BENCHMARK(BM_PostEachEditAtOnce)->Unit(benchmark::kMillisecond);

void BM_PostEditsInOneBatch(benchmark::State& state) { EditEveryRow(state, true); }
BENCHMARK(BM_PostEditsInOneBatch)->Unit(benchmark::kMillisecond);

constexpr int kWideColumns = 1000;

Table& WideTable() {
  static Table table("WID", kWideColumns, 1);
  return table;
}

// Reads every column of the one row, by name or by position.
void ReadEveryColumn(benchmark::State& state, bool byName) {
  Table& t = WideTable();
  EditedRecordsDataSet ds(*t.table, t.records);
  ds.Open();
  ds.First();
  std::vector<std::string> names;
  for (int c = 0; c < kWideColumns; ++c) names.push_back(ds.Fields(c).FieldName());
  for (auto _ : state) {
    int64_t sum = 0;
    for (int c = 0; c < kWideColumns; ++c) {
      TField& field = byName ? ds.FieldByName(names[static_cast<size_t>(c)]) : ds.Fields(c);
      sum += field.AsInteger();
    }
    if (sum != static_cast<int64_t>(kWideColumns) * (kWideColumns + 1) / 2) {
      throw std::logic_error("wrong sum");
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWideColumns);
}

void BM_ReadColumnsByPosition(benchmark::State& state) { ReadEveryColumn(state, false); }
BENCHMARK(BM_ReadColumnsByPosition)->Unit(benchmark::kMicrosecond);

void BM_ReadColumnsByName(benchmark::State& state) { ReadEveryColumn(state, true); }
BENCHMARK(BM_ReadColumnsByName)->Unit(benchmark::kMicrosecond);

}  // namespace
