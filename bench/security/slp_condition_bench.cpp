// A security condition of about twenty tokens (comparisons, AND/OR, a
// built-in function) scanned, parsed and evaluated from its text, against
// SQLite preparing and stepping a SELECT of the same expression; both are
// done afresh for every evaluation.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "security/slp.h"

namespace {

// In the logic language AND binds looser than OR; the SQL spells that out.
constexpr const char* kLogic = "(7 > 5 AND 3 <= 10) OR _UPPER('abc') = 'ABC' AND 4 <> 3";
constexpr const char* kSql = "SELECT ((7 > 5 AND 3 <= 10) OR upper('abc') = 'ABC') AND 4 <> 3";

void BM_SLPCondition(benchmark::State& state) {
  for (auto _ : state) {
    kov::security::TSLP slp;
    slp.SetSource(kLogic);
    slp.Execute();
    if (!slp.GetBoolResult()) state.SkipWithError("condition is false");
    benchmark::DoNotOptimize(slp.GetBoolResult());
  }
}
BENCHMARK(BM_SLPCondition);

void BM_SQLiteSelect(benchmark::State& state) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    state.SkipWithError("cannot open SQLite");
    return;
  }
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kSql, -1, &stmt, nullptr);
    if (sqlite3_step(stmt) != SQLITE_ROW || sqlite3_column_int(stmt, 0) != 1)
      state.SkipWithError("condition is false");
    benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_SQLiteSelect);

}  // namespace
