// Opening a dataset over 100,000 cached table records and reading three
// columns (an integer, an 8-bit text and a float) of every row, against
// SQLite stepping the same 100,000 rows of an in-memory table and reading
// the same three columns, in the same run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// Both benchmarks take their rows from NameOf and ValueOf, so row i holds id i + 1 and the same
// text and rate on either side. Each side loads its rows once, into a static fixture built before
// the timing loop, so loading is not measured. An iteration opens the dataset or prepares the
// SELECT, reads every row and checks the sum of the ids. The text lengths and rates go to
// DoNotOptimize, which keeps the compiler from dropping those reads.
constexpr int kRows = 100000;

std::string NameOf(int i) { return "resource " + std::to_string(i); }
// Quarters are exact in a double, so the rates add up without rounding; row 3 gives 0.75.
double ValueOf(int i) { return i * 0.25; }

using kov::schema::bench::CachedRecordsDataSet;
using kov::schema::bench::CachedTable;

struct TableFixture {
  TableFixture() {
    info.SetTableName("RES");
    info.SetIDFieldName("RES_ID");
    info.SetHasID(true);
    AddColumn("RES_ID", core::ftInteger, 4);
    AddColumn("RES_NAME", core::ftString, 40);
    AddColumn("RES_RATE", core::ftFloat, 8);
    table = std::make_unique<CachedTable>(info);
    table->Open();
    for (int i = 0; i < kRows; ++i) {
      TRecordRef<TTableRecord> row = table->CreateTableRecord(i + 1, true);
      const int32_t id = i + 1;
      // Zero-filled and one byte longer than the column, so the text stays terminated even if
      // strncpy copies all 40 characters.
      char name[41] = {};
      std::strncpy(name, NameOf(i).c_str(), 40);
      const double rate = ValueOf(i);
      WriteFieldData(row->Data, BlockFieldOf(Column(0)), &id, -1);
      WriteFieldData(row->Data, BlockFieldOf(Column(1)), name, -1);
      WriteFieldData(row->Data, BlockFieldOf(Column(2)), &rate, -1);
      rows.push_back(row);
    }
  }
  void AddColumn(const std::string& name, core::TFieldType type, uint16_t size) {
    auto field = std::make_unique<TTableFieldInfo>();
    field->SetFieldName(name);
    field->SetFieldType(type);
    field->SetSize(size);
    // The count before the field is added is its zero-based position: 0, 1, then 2, which is also
    // the index Column takes.
    field->SetFieldNumber(info.FieldsList().Count());
    info.AddField(std::move(field));
  }
  TTableFieldInfo& Column(int n) {
    // The unchecked cast holds because AddColumn puts nothing but TTableFieldInfo objects in the
    // list.
    return static_cast<TTableFieldInfo&>(*info.FieldsList().GetItem(n));
  }

  // Members are destroyed in reverse order: the row references go first, then the table, then the
  // info it was built from.
  TTableInfo info;
  std::unique_ptr<CachedTable> table;
  std::vector<TRecordRef<TTableRecord>> rows;
};

TableFixture& Fixture() {
  static TableFixture fixture;
  return fixture;
}

void BM_DatasetReadThreeColumns(benchmark::State& state) {
  TableFixture& f = Fixture();
  for (auto _ : state) {
    // A new dataset for each iteration, because one instance hands out its rows only once; it
    // refers to the fixture's rows without copying them.
    CachedRecordsDataSet ds(*f.table, f.rows);
    ds.Open();
    // The fields are looked up once per opening; inside the loop they read whichever row the
    // dataset stands on.
    TField& id = ds.FieldByName("RES_ID");
    TField& name = ds.FieldByName("RES_NAME");
    TField& rate = ds.FieldByName("RES_RATE");
    int64_t ids = 0;
    size_t chars = 0;
    double rates = 0;
    for (TQ3DataSet& row : ds.Rows()) {
      (void)row;
      ids += id.AsInteger();
      const std::string text = name.AsString();
      chars += text.size();
      rates += rate.AsFloat();
    }
    // The sum is 5,000,050,000, too large for 32 bits, hence the cast before multiplying.
    if (ids != static_cast<int64_t>(kRows) * (kRows + 1) / 2) throw std::logic_error("wrong sum");
    benchmark::DoNotOptimize(chars);
    benchmark::DoNotOptimize(rates);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DatasetReadThreeColumns)->Unit(benchmark::kMillisecond);

struct SqliteFixture {
  SqliteFixture() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE RES (RES_ID INTEGER, RES_NAME TEXT, RES_RATE REAL)", nullptr,
                 nullptr, nullptr);
    // One transaction spans all the inserts; otherwise each would commit on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO RES VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(insert, 1, i + 1);
      // SQLITE_TRANSIENT makes SQLite copy the text, since name is gone after this pass.
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, ValueOf(i));
      sqlite3_step(insert);
      // A stepped statement must be reset before new values can be bound.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~SqliteFixture() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

void BM_SqliteStepThreeColumns(benchmark::State& state) {
  static SqliteFixture f;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(f.db, "SELECT RES_ID, RES_NAME, RES_RATE FROM RES", -1, &select, nullptr);
    int64_t ids = 0;
    size_t chars = 0;
    double rates = 0;
    // An error ends this loop just as the last row does; the sum check below then catches the
    // missing rows.
    while (sqlite3_step(select) == SQLITE_ROW) {
      ids += sqlite3_column_int(select, 0);
      // SQLite's text pointer lasts only until the next step, and the copy matches the string
      // AsString yields on the dataset side.
      const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                             static_cast<size_t>(sqlite3_column_bytes(select, 1)));
      chars += text.size();
      rates += sqlite3_column_double(select, 2);
    }
    sqlite3_finalize(select);
    if (ids != static_cast<int64_t>(kRows) * (kRows + 1) / 2) throw std::logic_error("wrong sum");
    benchmark::DoNotOptimize(chars);
    benchmark::DoNotOptimize(rates);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteStepThreeColumns)->Unit(benchmark::kMillisecond);

}  // namespace
