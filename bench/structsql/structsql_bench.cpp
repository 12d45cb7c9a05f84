// A 1,000-row JSON query end to end in process: the JSON text is parsed,
// the factory builds the SQL object, the server library answers through a
// "DST" session and the dataset outputter writes the rows as JSON text;
// against the same SELECT on SQLite alone with its rows written as JSON by
// nlohmann. The session's record cache holds the rows after the first run,
// as it does in a portal that keeps its sessions.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "../support/demo_bench_servers.h"
#include "appclient/driver/dist_query.h"
#include "core/json/json.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "structsql/factory/sql_output_factory.h"
#include "structsql/metadata/sql_metadata.h"
#include "structsql/output/json_outputters.h"

namespace {

using namespace kov;

constexpr int kRows = 1000;
constexpr const char* kQuery =
    R"({"select": {"table": "GRD", "fields": ["GRD_ID", "GRD_DESCR", "GRD_CHANGE_COUNT"]}})";
constexpr const char* kStatement = "SELECT GRD_ID, GRD_DESCR, GRD_CHANGE_COUNT FROM GRD";

bench_support::DemoBenchServers& TheServers() {
  static bench_support::DemoBenchServers servers(kRows);
  return servers;
}

void BM_SqliteAloneToJson(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheServers().Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  size_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kStatement, -1, &stmt, nullptr);
    core::Json array = core::Json::array();
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      core::Json row = core::Json::object();
      row["GRD_ID"] = sqlite3_column_int(stmt, 0);
      row["GRD_DESCR"] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      row["GRD_CHANGE_COUNT"] = sqlite3_column_int(stmt, 2);
      core::Json wrapped = core::Json::object();
      wrapped["GRD"] = std::move(row);
      array.push_back(std::move(wrapped));
    }
    sqlite3_finalize(stmt);
    rows = array.size();
    benchmark::DoNotOptimize(array.dump());
  }
  sqlite3_close(db);
  if (rows != kRows) state.SkipWithError("SQLite did not read every row");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteAloneToJson)->Unit(benchmark::kMillisecond);

void BM_JsonQueryInProcess(benchmark::State& state) {
  std::unique_ptr<database::TQ3Database> session = TheServers().OpenInProcessSession();
  auto current = database::MakeCurrent(*session);
  size_t rows = 0;
  for (auto _ : state) {
    std::shared_ptr<structsql::ISqlMetadata> metadata;
    std::unique_ptr<sql::Tq3SQL> object = structsql::TSQLOutputFactory::GenerateSqlObject(
        kQuery, structsql::JSON, structsql::SQL_OBJECT, structsql::asShortener, structsql::asNone,
        {structsql::ldNamingConvetnion, structsql::ldTableLink}, session.get(), metadata);
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    structsql::TMappedDataSetJSONOutputter out(session.get(), true);
    out.SetMetadata(metadata);
    out.SetDataset(&static_cast<appclient::Tq3DistQuery&>(*query).Dataset());
    out.BuildOutput();
    query->Close();
    rows = out.GetOutputAsInterface().size();
    benchmark::DoNotOptimize(out.GetOutputAsString());
  }
  if (rows != kRows) state.SkipWithError("the engine did not answer every row");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_JsonQueryInProcess)->Unit(benchmark::kMillisecond);

}  // namespace
