// The wall chart of a page of resources over three months (2027-01-04 to
// 2027-04-02): the "names" and "bkgs" node trees written as the planner's
// XML, through Administrator's data gateway (with its rights) over the
// in-process server and the demonstration database with 1,000 resources
// added, each booked in two-week blocks on the demonstration jobs; against
// the same rows read directly by the sqlite3 library on the same file in
// the same run (its two statements prepared once) and written with a
// hand-written XML writer. Both sides must write the same text, else the
// benchmark fails.
//
// The argument is the number of resources on the page: 10, 50, 100 and
// 1,000 (the scale series); the counter "bars" gives the cost per bar.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/demo_bench_servers.h"
#include "bookingdata/register_booking_data.h"
#include "bookingdata/wall_chart/wall_chart_bars.h"
#include "bookingdata/wall_chart/wall_chart_names.h"
#include "core/text/web_encoding.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/registration/domain_registration.h"
#include "gateway/get_db_data.h"
#include "gateway/outputter/structured_outputter.h"
#include "security/script_evaluator.h"
#include "security/session_rights.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"

namespace {

using namespace kov;

constexpr int kFirstResource = 1001;
constexpr int kResources = 1000;
const core::TDateTime kFrom = core::EncodeDate(2027, 1, 4);
const core::TDateTime kTo = core::EncodeDate(2027, 4, 2);

// 1,000 resources, each with a two-week booking on one of the six jobs
// every other fortnight from 2026-12-07 to 2027-04-30 (some overlapping
// the window's ends), live and confirmed or provisional.
const char* kSetUp =
    "WITH RECURSIVE n(i) AS (SELECT 1001 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
    "INSERT INTO RES (RES_ID, RES_DESCR, RES_ACTIVE_BIT) SELECT i, 'Bench resource ' || i, 1 "
    "FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1001 UNION ALL SELECT i + 1 FROM n WHERE i < 2000), "
    "b(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM b WHERE k < 10) "
    "INSERT INTO BKG (BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_BTY_ID, BKG_TIME, "
    "BKG_LOADING, BKG_STATUS, BKG_GHOST) SELECT julianday('2026-12-07 09:00') - 2415018.5 + "
    "14 * k, julianday('2026-12-18 17:30') - 2415018.5 + 14 * k, i, 1 + (i + k) % 6, 1 + k % 2, "
    "5100, 100, 'P', 'C' FROM n, b;";

struct Fixture {
  bench_support::DemoBenchServers servers{1};
  std::unique_ptr<server::TKovServerGlobals> globals;
  gateway::TGetDbData gateway;
  std::unique_ptr<security::TSessionRightsAccess> access;
  std::unique_ptr<security::TUserSecurity> rights;
  std::string program;
  Fixture() {
    servers.Exec(kSetUp);
    // The whole thousand's bars fit under the row limit.
    char pattern[] = "/tmp/kov_wall_chart_XXXXXX";
    program = ::mkdtemp(pattern);
    std::FILE* ini = std::fopen((program + "/KovaniGlobal.ini").c_str(), "w");
    std::fputs("[Global]\nMaxBkgRows=100000\n", ini);
    std::fclose(ini);
    globals = std::make_unique<server::TKovServerGlobals>(program, nullptr, false);
    security::RegisterSecurityLogic();
    domain::RegisterDomainEntities();
    bookingdata::RegisterBookingData();
    gateway.Connect("Administrator", bench_support::kBenchPassword, "DLL_bench", -1);
    auto current = gateway.MakeCurrent();
    access = std::make_unique<security::TSessionRightsAccess>(gateway.Database()->FunctionalAccess());
    rights = gateway.GetUserSecurity();
    rights->SetFuncAccess(access.get());
    gateway.SetUserSecurity(rights.get());
  }
  ~Fixture() { gateway.SetUserSecurity(nullptr); }
};

Fixture& The() {
  static Fixture fixture;
  return fixture;
}

std::vector<int32_t> Page(int64_t n) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < n; ++i) ids.push_back(kFirstResource + i);
  return ids;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The hand-written reader and writer: the names and the bars of the page
// read by two statements prepared once, as a reader written for this one
// page would keep them, each value escaped and written as the planner's
// elements.
class PlainSqliteWallChart {
 public:
  explicit PlainSqliteWallChart(const std::string& APath) {
    if (sqlite3_open_v2(APath.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, kNames, -1, &names_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_, kBars, -1, &bars_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~PlainSqliteWallChart() {
    sqlite3_finalize(names_);
    sqlite3_finalize(bars_);
    sqlite3_close(db_);
  }
  PlainSqliteWallChart(const PlainSqliteWallChart&) = delete;
  PlainSqliteWallChart& operator=(const PlainSqliteWallChart&) = delete;

  // The page of the first n resources; the number of bars.
  size_t Read(int64_t n, std::string& names, std::string& bars) {
    const int last = kFirstResource + static_cast<int>(n) - 1;
    sqlite3_reset(names_);
    sqlite3_bind_int(names_, 1, kFirstResource);
    sqlite3_bind_int(names_, 2, last);
    names = "<names>";
    while (sqlite3_step(names_) == SQLITE_ROW) {
      names += "<name><id>" + std::to_string(sqlite3_column_int(names_, 0)) + "</id><val>" +
               core::GetXMLString(reinterpret_cast<const char*>(sqlite3_column_text(names_, 1))) +
               "</val></name>";
    }
    names += "</names>";
    sqlite3_reset(bars_);
    sqlite3_bind_int(bars_, 1, kFirstResource);
    sqlite3_bind_int(bars_, 2, last);
    sqlite3_bind_double(bars_, 3, kFrom);
    sqlite3_bind_double(bars_, 4, kTo);
    bars = "<bkgs>";
    size_t count = 0;
    // The page's lines: one per resource and job, which the rows give
    // together.
    size_t lines = 0;
    int lineResource = -1, lineJob = -1;
    char colour[8];
    char loading[32];
    while (sqlite3_step(bars_) == SQLITE_ROW) {
      ++count;
      const int resource = sqlite3_column_int(bars_, 1), job = sqlite3_column_int(bars_, 3);
      if (resource != lineResource || job != lineJob) {
        ++lines;
        lineResource = resource;
        lineJob = job;
      }
      const int c = sqlite3_column_int(bars_, 9);
      std::snprintf(colour, sizeof colour, "#%02X%02X%02X", c & 255, (c >> 8) & 255,
                    (c >> 16) & 255);
      // The loading in its shortest form, as the planner shows it.
      *std::to_chars(loading, loading + sizeof loading - 1, sqlite3_column_double(bars_, 7)).ptr =
          '\0';
      bars += "<bkg><id>" + std::to_string(sqlite3_column_int(bars_, 0)) + "</id><rid>" +
              std::to_string(resource) + "</rid><rn>" +
              core::GetXMLString(reinterpret_cast<const char*>(sqlite3_column_text(bars_, 2))) +
              "</rn><jid>" + std::to_string(job) + "</jid><jn>" +
              core::GetXMLString(reinterpret_cast<const char*>(sqlite3_column_text(bars_, 4))) +
              "</jn><sd>" + gateway::GetDateAsUKStr(sqlite3_column_double(bars_, 5)) + "</sd><ed>" +
              gateway::GetDateAsUKStr(sqlite3_column_double(bars_, 6)) + "</ed><ld>" + loading +
              "</ld><bb></bb><isg>0</isg><isbr>0</isbr><bs>" +
              reinterpret_cast<const char*>(sqlite3_column_text(bars_, 8)) +
              "</bs><edit>1</edit><color>" + colour + "</color><groups></groups></bkg>";
    }
    bars += "<projpos>0</projpos><projcount>" + std::to_string(lines) + "</projcount></bkgs>";
    return count;
  }

 private:
  static constexpr const char* kNames =
      "SELECT RES_ID, RES_DESCR FROM RES WHERE RES_ID BETWEEN ?1 AND ?2 ORDER BY RES_ID";
  static constexpr const char* kBars =
      "SELECT BKG_ID, BKG_RES_ID, RES_DESCR, BKG_JOB_ID, JOB_DESCR, BKG_START, BKG_END, "
      "BKG_LOADING, BKG_STATUS, COALESCE(CLR_COLOUR, 16777215) FROM BKG JOIN RES ON RES_ID = "
      "BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID LEFT JOIN CLR ON CLR_CSC_ID = 1 AND "
      "CLR_FLD_VAL = CAST(BKG_BTY_ID AS TEXT) WHERE BKG_RES_ID BETWEEN ?1 AND ?2 AND "
      "CAST(BKG_START AS INTEGER) <= ?4 AND CAST(BKG_END AS INTEGER) >= ?3 AND BKG_STATUS = 'P' "
      "AND BKG_GHOST IN ('C', 'D') ORDER BY BKG_RES_ID, JOB_DESCR, BKG_START";
  sqlite3* db_ = nullptr;
  sqlite3_stmt* names_ = nullptr;
  sqlite3_stmt* bars_ = nullptr;
};

// The page as the plain reader writes it: what the gateway must write too.
struct RPlainPage {
  std::string names;
  std::string bars;
};
RPlainPage ExpectedPage(int64_t n) {
  PlainSqliteWallChart reader(The().servers.Path());
  RPlainPage page;
  reader.Read(n, page.names, page.bars);
  return page;
}

void CountBars(benchmark::State& state, size_t bars) {
  state.counters["bars"] =
      benchmark::Counter(static_cast<double>(bars) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WallChart_Gateway(benchmark::State& state) {
  Fixture& f = The();
  auto current = f.gateway.MakeCurrent();
  const std::vector<int32_t> ids = Page(state.range(0));
  bookingdata::RWallChartBkgsRequest request;
  request.AIds = ids;
  request.ANameTable = "RES";
  request.ASDate = kFrom;
  request.AEDate = kTo;
  request.AColScheme = "Booking Type";
  request.ABkgVisibility.ShowBkg = true;
  std::string names, bars;
  for (auto _ : state) {
    auto namesOut = gateway::GetStructuredOutputterForFormat("xml");
    namesOut->AddNode(bookingdata::GetWallChartNamesAsXmlNode(f.gateway, ids, "RES", "", "", false));
    names = namesOut->GetData(false);
    auto barsOut = gateway::GetStructuredOutputterForFormat("xml");
    barsOut->AddNode(bookingdata::GetWallChartGroupBkgsAsXml(f.gateway, request));
    bars = barsOut->GetData(false);
    benchmark::DoNotOptimize(names.data());
    benchmark::DoNotOptimize(bars.data());
  }
  const RPlainPage expected = ExpectedPage(state.range(0));
  if (names != expected.names || bars != expected.bars)
    state.SkipWithError("the gateway's wall chart differs from the plain read's");
  CountBars(state, CountOf(bars, "<bkg>"));
}
BENCHMARK(BM_WallChart_Gateway)->Arg(10)->Arg(50)->Arg(100)->Arg(kResources)->Unit(benchmark::kMillisecond);

void BM_WallChart_PlainSqlite(benchmark::State& state) {
  PlainSqliteWallChart reader(The().servers.Path());
  std::string names, bars;
  size_t count = 0;
  for (auto _ : state) {
    count = reader.Read(state.range(0), names, bars);
    benchmark::DoNotOptimize(names.data());
    benchmark::DoNotOptimize(bars.data());
  }
  const RPlainPage expected = ExpectedPage(state.range(0));
  if (names != expected.names || bars != expected.bars || count != CountOf(bars, "<bkg>"))
    state.SkipWithError("the plain read changed");
  CountBars(state, count);
}
BENCHMARK(BM_WallChart_PlainSqlite)->Arg(10)->Arg(50)->Arg(100)->Arg(kResources)->Unit(benchmark::kMillisecond);

}  // namespace
