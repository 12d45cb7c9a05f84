// A page of the forecast grid: 100 bookings of eight resources over
// thirteen weekly columns, read through the booking data access's grid
// query (GetForecastBookings, with the user's booking visibility
// condition) and written as the XML of row and col nodes by the node-tree
// outputter, against the same rows and columns asked of SQLite alone (the
// weekly minutes as sub-selects over SBK, the statement prepared once)
// written by a hand-written XML writer, in the same run. In process (the server library) and over
// loopback TCP.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../support/demo_bench_servers.h"
#include "../support/row_xml_writers.h"
#include "bookingdata/forecast_reads/forecast_bookings.h"
#include "bookingdata/register_booking_data.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "gateway/get_db_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "security/script_evaluator.h"
#include "security/session_rights.h"
#include "security/user_security.h"
#include "sql/query.h"

namespace {

using namespace kov;

constexpr int kRows = 100;
constexpr int kColumns = 13;
// Monday 2030-01-07, after every date of the demonstration data.
constexpr int kFirstDay = 47490;

// The servers over the demonstration database with the grid's bookings:
// booking k of resource 1 + k % 8 on job 1 + k % 6, Monday to Friday of
// week k / 8, one SBK row per day.
bench_support::DemoBenchServers& TheServers() {
  static bench_support::DemoBenchServers* servers = [] {
    auto* s = new bench_support::DemoBenchServers(10);
    s->Exec(
         "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < " +
             std::to_string(kRows - 1) +
             ") INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
             "BKG_BTY_ID, BKG_TIME, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, "
             "BKG_STATUS, BKG_GHOST) SELECT 5000 + k, " + std::to_string(kFirstDay) +
             " + 7 * (k / 8) + 0.375, " + std::to_string(kFirstDay) +
             " + 7 * (k / 8) + 4.7291666, 1 + k % 8, 1 + k % 6, 1 + k % 3, 1, 2550, 100, 0, 0, "
             "0, 'P', 'C' FROM n;"
             "WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM d WHERE i < 4) "
             "INSERT INTO SBK (SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END) SELECT BKG_ID, "
             "CAST(BKG_START AS INTEGER) + i, 510, 540, 1050 FROM BKG, d WHERE BKG_ID >= 5000;"
             "UPDATE IDC SET IDC_IDCOUNT = (SELECT MAX(BKG_ID) FROM BKG) WHERE IDC_TABLE = 'BKG';"
             "UPDATE IDC SET IDC_IDCOUNT = (SELECT MAX(SBK_ID) FROM SBK) WHERE IDC_TABLE = 'SBK'");
    return s;
  }();
  return *servers;
}

bookingdata::TForecastDateRanges Columns() {
  bookingdata::TForecastDateRanges columns;
  for (int i = 0; i < kColumns; ++i)
    columns.push_back({static_cast<double>(kFirstDay + 7 * i),
                       static_cast<double>(kFirstDay + 7 * i + 7)});
  return columns;
}

// The grid query's rows and columns, as SQLite alone answers them for
// Administrator (no row rules, every kind of live booking).
std::string BaselineSql() {
  std::string sql =
      "SELECT BKG_ID, BKG_STATUS, '' AS BookReqNotes, CASE RES_ID WHEN 1 THEN 0 WHEN 2 THEN 1 "
      "WHEN 3 THEN 2 WHEN 4 THEN 3 WHEN 5 THEN 4 WHEN 6 THEN 5 WHEN 7 THEN 6 WHEN 8 THEN 7 ELSE 0 "
      "END AS SortField, RES_DESCR, RES_ID, RES_CHANGE_COUNT, JOB_DESCR, JOB_ID, "
      "JOB_CHANGE_COUNT, CMP_ID, CMP_DESCR, BKG_START, BKG_END, CASE WHEN EXISTS (SELECT 1 FROM "
      "BKG B2 WHERE B2.BKG_JOB_ID = JOB_ID AND B2.BKG_RES_ID = 1 AND B2.BKG_STATUS = 'P') THEN "
      "'Y' ELSE 'N' END AS OwnJob";
  for (int i = 0; i < kColumns; ++i)
    sql += ", (SELECT COALESCE(SUM(SBK_TIME), 0) FROM SBK WHERE SBK_BKG_ID = BKG_ID AND "
           "SBK_DATE >= " + std::to_string(kFirstDay + 7 * i) + " AND SBK_DATE < " +
           std::to_string(kFirstDay + 7 * i + 7) + ")";
  sql += " FROM BKG JOIN RES ON RES_ID = BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID "
         "LEFT JOIN CMP ON CMP_ID = BKG_CMP_ID WHERE BKG_RES_ID IN (1,2,3,4,5,6,7,8) AND "
         "BKG_START < " + std::to_string(kFirstDay + 7 * kColumns + 1) + " AND BKG_END >= " +
         std::to_string(kFirstDay) +
         " AND BKG_STATUS = 'P' AND BKG_GHOST = 'C' ORDER BY SortField, RES_DESCR, RES_ID, "
         "JOB_DESCR, JOB_ID, CMP_DESCR, BKG_START, BKG_ID";
  return sql;
}

void BM_ForecastGridSqliteAndHandWrittenXml(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheServers().Path().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  // Prepared once, as a reader written for this grid would keep it.
  const std::string sql = BaselineSql();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  int rows = 0;
  for (auto _ : state) {
    sqlite3_reset(stmt);
    std::string out = bench_support::SqliteRowsAsXml(stmt, rows);
    benchmark::DoNotOptimize(out);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (rows != kRows) state.SkipWithError("SQLite did not read the grid's rows");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ForecastGridSqliteAndHandWrittenXml)->Unit(benchmark::kMillisecond);

void ThroughGridQuery(benchmark::State& state, const std::string& group) {
  static const bool started = [] {
    security::RegisterSecurityLogic();
    bookingdata::RegisterBookingData();
    return true;
  }();
  (void)started;
  gateway::TGetDbData gateway;
  gateway.Connect("Administrator", bench_support::kBenchPassword, group, -1);
  auto current = gateway.MakeCurrent();
  security::TSessionRightsAccess access(gateway.Database()->FunctionalAccess());
  std::unique_ptr<security::TUserSecurity> rights = gateway.GetUserSecurity();
  rights->SetFuncAccess(&access);
  gateway.SetUserSecurity(rights.get());
  const bookingdata::TForecastDateRanges columns = Columns();
  const core::TFieldTableArray grouping{{"RES_DESCR", "RES"}, {"JOB_DESCR", "JOB"}};
  int rows = 0;
  for (auto _ : state) {
    std::unique_ptr<sql::Tq3Query> query = bookingdata::GetForecastBookings(
        gateway, {1, 2, 3, 4, 5, 6, 7, 8}, columns, true, nullptr, {}, grouping,
        {true, false, false, false}, nullptr, "", false, false, "BKG", false);
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    std::string out = bench_support::DatasetRowsAsXml(ds, rows);
    benchmark::DoNotOptimize(out);
  }
  gateway.SetUserSecurity(nullptr);
  if (rows != kRows) state.SkipWithError("the grid query did not read the grid's rows");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ForecastGridInProcess(benchmark::State& state) {
  ThroughGridQuery(state, TheServers().InProcessGroup());
}
BENCHMARK(BM_ForecastGridInProcess)->Unit(benchmark::kMillisecond);

void BM_ForecastGridTcpLoopback(benchmark::State& state) {
  ThroughGridQuery(state, TheServers().TcpGroup());
}
BENCHMARK(BM_ForecastGridTcpLoopback)->Unit(benchmark::kMillisecond);

}  // namespace
