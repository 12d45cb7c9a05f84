// The planner's non-working-days document for 100 resources over a year
// (2026-09-01 to 2027-08-31, weekends included, time-window mode), through
// Administrator's data gateway over the in-process server and the
// demonstration database with 100 resources added on the "UK Standard"
// diary group, against a plain SQLite read of the same days: the generated
// diary day (DGD) of every resource and day of the year through its RSD
// row, the days without working minutes written as the document's "date"
// elements, by the sqlite3 library on the same file in the same run.
// Each side's days off are counted and must agree, else the benchmark fails.
//
// The counters give the cost per resource-day walked ("days") so that the
// two can be compared row for row.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "../support/demo_bench_servers.h"
#include "bookingdata/working_time/non_working_days.h"
#include "bookings/diary/diary_cache.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "domain/registration/domain_registration.h"
#include "database/thread_state.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"

namespace {

using namespace kov;

constexpr int kResources = 100;
constexpr int kFirstResource = 101;
const core::TDateTime kFrom = core::EncodeDate(2026, 9, 1);
const core::TDateTime kTo = core::EncodeDate(2027, 8, 31);

// The 100 resources and the generated diary days after the demonstration
// database's own end (2027-06-30), generated as it generates them.
const char* kSetUp =
    "WITH RECURSIVE n(i) AS (SELECT 101 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
    "INSERT INTO RES (RES_ID, RES_DESCR, RES_ACTIVE_BIT) SELECT i, 'Bench ' || i, 1 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 101 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
    "INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) SELECT i, 1, "
    "julianday('2020-01-01') - 2415018.5, NULL FROM n;"
    "INSERT INTO DGD (DGD_DGP_ID, DGD_DATE, DGD_DDY_ID, DGD_WORK_MINUTES, DGD_START, DGD_END, "
    "DGD_STND_DDY_ID) WITH RECURSIVE days(day) AS (SELECT julianday('2027-07-01') - 2415018.5 "
    "UNION ALL SELECT day + 1 FROM days WHERE day < julianday('2027-08-31') - 2415018.5) "
    "SELECT DGP_ID, day, COALESCE(OWN.DND_DDY_ID, BASE.DND_DDY_ID, DWD_DDY_ID), DDY_MINUTES, "
    "DDY_START, DDY_END, DWD_DDY_ID FROM days JOIN DGP JOIN DWK ON DWK_ID = DGP_DWK_ID JOIN DWD "
    "ON DWD_DWK_ID = DWK_ID AND DWD_SEQ = CAST(day - DWK_START AS INTEGER) % (SELECT COUNT(*) "
    "FROM DWD W WHERE W.DWD_DWK_ID = DWK_ID) + 1 LEFT JOIN DND OWN ON OWN.DND_DGP_ID = DGP_ID "
    "AND OWN.DND_DATE = day LEFT JOIN DND BASE ON BASE.DND_DGP_ID = DGP_DRG_ID AND DGP_DRG_ID <> "
    "DGP_ID AND BASE.DND_DATE = day JOIN DDY ON DDY_ID = COALESCE(OWN.DND_DDY_ID, "
    "BASE.DND_DDY_ID, DWD_DDY_ID)";

struct Fixture {
  bench_support::DemoBenchServers servers{1};
  // Administrator's gateway, kept from one run to the next (its diary
  // cache warm) while the in-process server serves these servers.
  std::unique_ptr<gateway::TGetDbData> gateway;
  std::string ids;
  Fixture() {
    servers.Exec(kSetUp);
    domain::RegisterDomainEntities();
    bookings::RegisterDiaryCache();
    bookings::RegisterResourceDiaries();
    servers.OnGivingWay([this] { gateway.reset(); });
    ids = "<ids>";
    for (int i = 0; i < kResources; ++i) ids += "<id>" + std::to_string(kFirstResource + i) + "</id>";
    ids += "</ids>";
  }
  gateway::TGetDbData& Gateway() {
    const std::string& group = servers.InProcessGroup();
    if (gateway == nullptr) {
      gateway = std::make_unique<gateway::TGetDbData>();
      gateway->Connect("Administrator", bench_support::kBenchPassword, group, -1);
    }
    return *gateway;
  }
};

Fixture& The() {
  static Fixture fixture;
  return fixture;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The plain read: every resource-day's generated day, the days off written
// as the document writes them.
size_t PlainSqliteDaysOff(sqlite3* db, std::string& out) {
  static const char* kSql =
      "SELECT RSD_RES_ID, DGD_DATE, DGD_WORK_MINUTES FROM RSD JOIN DGD ON DGD_DGP_ID = "
      "RSD_DGP_ID AND RSD_START <= DGD_DATE AND (RSD_END IS NULL OR RSD_END > DGD_DATE) WHERE "
      "RSD_RES_ID BETWEEN 101 AND 200 AND DGD_DATE >= ?1 AND DGD_DATE <= ?2 "
      "ORDER BY RSD_RES_ID, DGD_DATE";
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, kSql, -1, &statement, nullptr);
  sqlite3_bind_double(statement, 1, kFrom);
  sqlite3_bind_double(statement, 2, kTo);
  out.clear();
  size_t off = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    if (sqlite3_column_int(statement, 2) > 0) continue;
    ++off;
    out += "<date>" + gateway::GetDateAsUKStr(sqlite3_column_double(statement, 1)) +
           "</date><st h=\"10\" m=\"0\"></st><et h=\"10\" m=\"0\"></et>";
  }
  sqlite3_finalize(statement);
  return off;
}

size_t Expected() {
  static const size_t off = [] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(The().servers.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    const size_t n = PlainSqliteDaysOff(db, out);
    sqlite3_close(db);
    return n;
  }();
  return off;
}

void Count(benchmark::State& state) {
  const double days = (std::floor(kTo) - std::floor(kFrom) + 1) * kResources;
  state.counters["days"] =
      benchmark::Counter(days * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_NonWorkingDays_Gateway(benchmark::State& state) {
  Fixture& f = The();
  gateway::TGetDbData& gateway = f.Gateway();
  auto current = gateway.MakeCurrent();
  std::string xml;
  for (auto _ : state) {
    xml = bookingdata::GetNonWorkingDaysAsXml(gateway, f.ids, kFrom, kTo, 0, 1.0, "RES", false,
                                              true);
    benchmark::DoNotOptimize(xml.data());
  }
  if (CountOf(xml, "<date>") != Expected())
    state.SkipWithError("the document's days off differ from the plain read's");
  Count(state);
}
BENCHMARK(BM_NonWorkingDays_Gateway)->Unit(benchmark::kMillisecond);

void BM_NonWorkingDays_PlainSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(The().servers.Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  size_t off = 0;
  for (auto _ : state) {
    off = PlainSqliteDaysOff(db, out);
    benchmark::DoNotOptimize(out.data());
  }
  sqlite3_close(db);
  if (off != Expected()) state.SkipWithError("the plain read changed between runs");
  Count(state);
}
BENCHMARK(BM_NonWorkingDays_PlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
