// 1,000 rows of one table read through the portal's data gateway
// (GetTableDataRows) and written as the XML of row and col nodes by the
// node-tree outputter, against the same statement on SQLite alone written
// by a hand-written XML writer, in the same run. In process (the server
// library) and over loopback TCP. Both read the same two columns (the
// change counter is no column a user may read, so the gateway would leave
// it out) and write the same bytes.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>

#include "../support/row_xml_writers.h"
#include "gateway_bench_servers.h"
#include "database/thread_state.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"

namespace {

using namespace kov;

constexpr int kRows = gateway_bench::kGrownRows;
using gateway_bench::TheServers;

void BM_SqliteAndHandWrittenXml(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheServers().Path().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  // Prepared once, as the server keeps its statements between requests.
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT GRD_ID, GRD_DESCR FROM GRD ORDER BY GRD_ID", -1, &stmt, nullptr);
  size_t size = 0;
  for (auto _ : state) {
    int rows = 0;
    std::string out = bench_support::SqliteRowsAsXml(stmt, rows);
    sqlite3_reset(stmt);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.counters["bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteAndHandWrittenXml)->Unit(benchmark::kMillisecond);

// AWriter writes the dataset's rows: the node tree and its writer, or, to
// show what the read costs without the tree, the hand-written writer.
using TRowsWriter = std::string (*)(schema::TQ3DataSet&, int&);

void ThroughGateway(benchmark::State& state, const std::string& group,
                    TRowsWriter AWriter = bench_support::DatasetRowsAsXml) {
  gateway::TGetDbData gateway;
  gateway.Connect("Administrator", bench_support::kBenchPassword, group, -1);
  auto current = gateway.MakeCurrent();
  int rows = 0;
  size_t size = 0;
  for (auto _ : state) {
    std::unique_ptr<sql::Tq3Query> query = gateway.GetTableDataRows(
        "GRD", false, {"GRD_ID", "GRD_DESCR"}, "", "GRD_ID", false);
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    std::string out = AWriter(ds, rows);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  if (rows != kRows) state.SkipWithError("the gateway did not read every row");
  state.counters["bytes"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_GatewayInProcess(benchmark::State& state) {
  TheServers();
  ThroughGateway(state, "DLL_bench");
}
BENCHMARK(BM_GatewayInProcess)->Unit(benchmark::kMillisecond);

// The same read with its values written by the hand-written writer: the
// part of the gateway's time that is the read itself.
void BM_GatewayInProcessWithoutTree(benchmark::State& state) {
  TheServers();
  ThroughGateway(state, "DLL_bench", bench_support::DatasetRowsAsHandWrittenXml);
}
BENCHMARK(BM_GatewayInProcessWithoutTree)->Unit(benchmark::kMillisecond);

void BM_GatewayTcpLoopback(benchmark::State& state) {
  ThroughGateway(state, TheServers().TcpGroup());
}
BENCHMARK(BM_GatewayTcpLoopback)->Unit(benchmark::kMillisecond);

}  // namespace
