// Rendering a statement from its SQL object, beside SQLite's own parse of
// the same text (sqlite3_prepare_v2 on a database with those tables): the
// generator should cost no more than the database's parse of its result.
// And the type-ahead's SQL object through a protocol message (written and
// read back, as the query link's command 6 carries it), beside the same
// through a memory stream.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "core/stream/stream.h"
#include "protocol/command_stream.h"
#include "sql/database.h"
#include "sql/generator/generator.h"
#include "sql/query.h"

namespace {

using namespace kov::sql;

// A session without a schema: the statement needs none.
class BareSession : public TQ3Database {
 public:
  std::unique_ptr<Tq3Query> GetQuery() override { return nullptr; }
  std::unique_ptr<Tq3SQL> GetSQLObject() override { return std::make_unique<TQ3DBSQL>(this); }
  bool AddQueryToCache(std::unique_ptr<Tq3Query>&) override { return false; }
};

// Bookings with their resource's name.
void FillBookings(TQ3DBSQL& gen) {
  gen.AddSQLTable("BKG", "B");
  gen.AddSQLTable("RES", "R");
  gen.AddSQLJoin("B", "BKG_RES_ID", "R", "RES_ID", sjInner);
  gen.AddSQLField("B", "BKG_START", "BKG_START");
  gen.AddSQLField("R", "RES_DESCR", "Name");
  gen.SetCondition("B.BKG_ID > 10");
  gen.AddSQLSortField("R", "RES_DESCR");
  gen.SetSortType(ssSort);
}

// The type-ahead's look-up of the resources: description and office,
// blank descriptions left out, 20 rows in description order.
void FillTypeAhead(Tq3SQL& q) {
  q.AddSQLTable("RES", "RES", false, "", true);
  q.AddSQLField("RES", "RES_ID", "RES_ID");
  q.AddSQLField("RES", "RES_DESCR", "RES_DESCR");
  q.AddSQLField("RES", "RES_OFFICE", "RES_OFFICE");
  q.SetCondition("((LENGTH(TRIM(RES_DESCR)) <> 0) AND not (RES_DESCR is null))");
  q.AddSQLSortField("RES", "RES_DESCR");
  q.SetSortType(ssSort);
  q.SetMaxRows(20);
}

void BM_GenerateStatement(benchmark::State& state) {
  BareSession db;
  TQ3DBSQL gen(&db);
  FillBookings(gen);
  for (auto _ : state) benchmark::DoNotOptimize(gen.SQL());
}
BENCHMARK(BM_GenerateStatement);

void BM_SqlitePrepareStatement(benchmark::State& state) {
  BareSession db;
  TQ3DBSQL gen(&db);
  FillBookings(gen);
  const std::string sql = gen.SQL();
  sqlite3* lite = nullptr;
  sqlite3_open(":memory:", &lite);
  sqlite3_exec(lite,
               "create table BKG(BKG_ID integer, BKG_RES_ID integer, BKG_START real);"
               "create table RES(RES_ID integer, RES_DESCR text);",
               nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(lite, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(lite));
      break;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(lite);
}
BENCHMARK(BM_SqlitePrepareStatement);

void BM_GenerateTypeAheadStatement(benchmark::State& state) {
  BareSession db;
  TQ3DBSQL gen(&db);
  FillTypeAhead(gen);
  for (auto _ : state) benchmark::DoNotOptimize(gen.SQL());
}
BENCHMARK(BM_GenerateTypeAheadStatement);

template <class Stream>
void SqlObjectThrough(benchmark::State& state) {
  Tq3SQL q;
  FillTypeAhead(q);
  for (auto _ : state) {
    Stream stream;
    q.WriteToStream(stream);
    stream.SetPosition(0);
    Tq3SQL read;
    read.ReadFromStream(stream);
    benchmark::DoNotOptimize(read.FieldCount());
  }
}

void BM_SqlObjectThroughMessage(benchmark::State& state) {
  SqlObjectThrough<kov::protocol::TCommandStream>(state);
}
BENCHMARK(BM_SqlObjectThroughMessage);

void BM_SqlObjectThroughMemoryStream(benchmark::State& state) {
  SqlObjectThrough<kov::core::TMemoryStream>(state);
}
BENCHMARK(BM_SqlObjectThroughMemoryStream);

}  // namespace
