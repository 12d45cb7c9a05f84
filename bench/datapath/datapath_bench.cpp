// 1,000 rows of one table read through a "DST" session, in process (the
// server library) and over loopback TCP, against the same statement on
// SQLite alone. The session's record cache holds the rows after the first
// run, as it does in a portal that keeps its sessions: each run passes the
// query, takes the keys and change counts and resolves the rows from the
// cache. Over TCP also against the server that never compresses a reply.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "appclient/driver/dist_query.h"
#include "bench_servers.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace {

using namespace kov;

using bench_datapath::TheServers;

constexpr int kRows = bench_datapath::kGradeRows;
constexpr const char* kStatement = "SELECT GRD_ID, GRD_DESCR, GRD_CHANGE_COUNT FROM GRD";

void BM_SqliteAlone(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheServers().Path().c_str(), &db, bench_datapath::kBaselineOpenFlags, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kStatement, -1, &stmt, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string name(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
      sum += sqlite3_column_int(stmt, 0) + sqlite3_column_int(stmt, 2) +
             static_cast<int64_t>(name.size());
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sum);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteAlone);

void ThroughSession(benchmark::State& state, const std::string& group) {
  std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
  session->SetDatabaseName(group);
  session->SetUserName("Administrator");
  session->SetPassword(bench_support::kBenchPassword);
  session->Open();
  auto current = database::MakeCurrent(*session);
  int rows = 0;
  for (auto _ : state) {
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
    object->AddSQLTable("GRD", "GRD");
    object->AddSQLField("GRD", "GRD_ID");
    object->AddSQLField("GRD", "GRD_DESCR");
    object->AddSQLField("GRD", "GRD_CHANGE_COUNT");
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    schema::TField& id = ds.FieldByName("GRD_ID");
    schema::TField& name = ds.FieldByName("GRD_DESCR");
    schema::TField& count = ds.FieldByName("GRD_CHANGE_COUNT");
    int64_t sum = 0;
    rows = 0;
    for (schema::TQ3DataSet& row : ds.Rows()) {
      (void)row;
      sum += id.AsInteger() + count.AsInteger() + static_cast<int64_t>(name.AsString().size());
      ++rows;
    }
    query->Close();
    benchmark::DoNotOptimize(sum);
  }
  if (rows != kRows) state.SkipWithError("the session did not read every row");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InProcessSession(benchmark::State& state) {
  TheServers();
  ThroughSession(state, "DLL_bench");
}
BENCHMARK(BM_InProcessSession)->Unit(benchmark::kMillisecond);

void BM_TcpLoopbackSession(benchmark::State& state) {
  ThroughSession(state, TheServers().TcpGroup());
}
BENCHMARK(BM_TcpLoopbackSession)->Unit(benchmark::kMillisecond);

// The same over the server whose [COMPRESSION] THRESHOLD is raised above any
// message: no reply is compressed.
void BM_TcpLoopbackSessionPlain(benchmark::State& state) {
  ThroughSession(state, TheServers().PlainTcpGroup());
}
BENCHMARK(BM_TcpLoopbackSessionPlain)->Unit(benchmark::kMillisecond);

}  // namespace
