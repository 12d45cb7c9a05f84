// The registered Oracle functions beside SQLite's built-in forms of the same
// values, over one table scan each: NVL against coalesce, DECODE against
// CASE, GREATEST against the many-argument max. The gap is the cost of a
// function call through SQLite's extension interface.

#include <benchmark/benchmark.h>

#include <string>

#include "appserver/sqlite/sqlite_connection.h"

namespace {

using kov::appserver::SqliteConnection;
using kov::appserver::SqliteStatement;

constexpr int kRows = 10000;

// A table of kRows rows, a third of the values null.
void Fill(SqliteConnection& db) {
  db.Exec(
      "create table T(A INTEGER, B INTEGER);"
      "with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
      std::to_string(kRows) +
      ") insert into T select case when i % 3 = 0 then null else i % 7 end, i from n;");
}

void Scan(benchmark::State& state, const char* expression) {
  SqliteConnection db(":memory:");
  Fill(db);
  SqliteStatement s = db.Prepare(std::string("select sum(") + expression + ") from T");
  for (auto _ : state) {
    s.Reset();
    s.Step();
    benchmark::DoNotOptimize(s.ColumnInteger(0));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Nvl(benchmark::State& state) { Scan(state, "nvl(A, B)"); }
void BM_BuiltinCoalesce(benchmark::State& state) { Scan(state, "coalesce(A, B)"); }
void BM_Decode(benchmark::State& state) { Scan(state, "decode(A, 1, 10, 2, 20, 3, 30, B)"); }
void BM_BuiltinCase(benchmark::State& state) {
  Scan(state, "case A when 1 then 10 when 2 then 20 when 3 then 30 else B end");
}
void BM_Greatest(benchmark::State& state) { Scan(state, "greatest(A, B, 5)"); }
void BM_BuiltinMax(benchmark::State& state) { Scan(state, "max(A, B, 5)"); }

BENCHMARK(BM_Nvl);
BENCHMARK(BM_BuiltinCoalesce);
BENCHMARK(BM_Decode);
BENCHMARK(BM_BuiltinCase);
BENCHMARK(BM_Greatest);
BENCHMARK(BM_BuiltinMax);

}  // namespace
