// Duplicating one booking weekly for five years (every Monday, 260 copies
// for another resource on the "UK Standard" diary) through Administrator's
// data gateway over the in-process server and the demonstration database,
// against a plain SQLite insert of the same 260 BKG rows by the sqlite3
// library on the same file in the same run. Each side writes inside a
// transaction it then rolls back, so every iteration starts from the same
// rows; each checks that it wrote all 260 rows, else the benchmark fails.
//
// The counters give the cost per copy written ("rows").

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "../support/demo_bench_servers.h"
#include "bookingdata/duplication/booking_duplication.h"
#include "bookingdata/register_booking_data.h"
#include "bookingdata/saving/own_transaction.h"
#include "bookings/team_log/team_log.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/registration/domain_registration.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "security/script_evaluator.h"
#include "security/session_rights.h"
#include "security/user_security.h"

namespace {

using namespace kov;

constexpr int kCopies = 260;
constexpr int kSource = 5000;

// The source booking (resource 3, Monday 1 March 2027, its working day) and
// the generated diary days of the five years after the demonstration
// database's own end (2027-06-30), generated as it generates them.
const char* kSetUp =
    "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_TIME, BKG_LOADING, "
    "BKG_STATUS, BKG_GHOST, BKG_NON_DIARY) VALUES (5000, julianday('2027-03-01 09:00') - "
    "2415018.5, julianday('2027-03-01 17:30') - 2415018.5, 3, 2, 510, 100, 'P', 'C', 0);"
    "INSERT INTO DGD (DGD_DGP_ID, DGD_DATE, DGD_DDY_ID, DGD_WORK_MINUTES, DGD_START, DGD_END, "
    "DGD_STND_DDY_ID) WITH RECURSIVE days(day) AS (SELECT julianday('2027-07-01') - 2415018.5 "
    "UNION ALL SELECT day + 1 FROM days WHERE day < julianday('2032-06-30') - 2415018.5) "
    "SELECT DGP_ID, day, COALESCE(OWN.DND_DDY_ID, BASE.DND_DDY_ID, DWD_DDY_ID), DDY_MINUTES, "
    "DDY_START, DDY_END, DWD_DDY_ID FROM days JOIN DGP JOIN DWK ON DWK_ID = DGP_DWK_ID JOIN DWD "
    "ON DWD_DWK_ID = DWK_ID AND DWD_SEQ = CAST(day - DWK_START AS INTEGER) % (SELECT COUNT(*) "
    "FROM DWD W WHERE W.DWD_DWK_ID = DWK_ID) + 1 LEFT JOIN DND OWN ON OWN.DND_DGP_ID = DGP_ID "
    "AND OWN.DND_DATE = day LEFT JOIN DND BASE ON BASE.DND_DGP_ID = DGP_DRG_ID AND DGP_DRG_ID <> "
    "DGP_ID AND BASE.DND_DATE = day JOIN DDY ON DDY_ID = COALESCE(OWN.DND_DDY_ID, "
    "BASE.DND_DDY_ID, DWD_DDY_ID)";

// Every Monday from 1 March 2027, 260 times, for resource 4.
const char* kOptions =
    "<x enabled=\"true\"><resources><history><hist><id>4</id></hist></history></resources>"
    "<date-options week-mode=\"true\"><booking-interval><interval consistent-value=\"1\"/>"
    "<days><d code=\"1\"/></days></booking-interval><booking-start date=\"1/3/2027\"/>"
    "<date-range-options start-date=\"1/3/2027\" occurrences=\"260\"/></date-options></x>";

bench_support::DemoBenchServers& TheServers() {
  static bench_support::DemoBenchServers servers(1);
  static const bool written = [] {
    servers.Exec(kSetUp);
    security::RegisterSecurityLogic();
    domain::RegisterDomainEntities();
    bookings::RegisterTeamLog();
    bookings::RegisterResourceDiaries();
    bookingdata::RegisterBookingData();
    return true;
  }();
  (void)written;
  return servers;
}

void Count(benchmark::State& state) {
  state.counters["rows"] =
      benchmark::Counter(static_cast<double>(kCopies) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DuplicateWeeklyFiveYears_Gateway(benchmark::State& state) {
  TheServers();
  gateway::TGetDbData gateway;
  gateway.Connect("Administrator", bench_support::kBenchPassword, "DLL_bench", -1);
  auto current = gateway.MakeCurrent();
  security::TSessionRightsAccess access(gateway.Database()->FunctionalAccess());
  std::unique_ptr<security::TUserSecurity> rights = gateway.GetUserSecurity();
  rights->SetFuncAccess(&access);
  gateway.SetUserSecurity(rights.get());
  gateway::TBookingData booking(3, 2, core::EncodeDate(2027, 3, 1) + 0.375,
                                core::EncodeDate(2027, 3, 1) + 17.5 / 24);
  booking.setID(kSource);
  booking.DuplicationOptions = std::make_unique<gateway::TKovBookingDuplicationOptions>();
  booking.DuplicationOptions->SetXml(kOptions);
  int32_t written = 0;
  for (auto _ : state) {
    bookingdata::TOwnTransaction undone(gateway, true);
    bool createdReq = false;
    bool canOnly = false;
    bool prompt = false;
    bookingdata::DuplicateBooking(gateway, booking, false, false, createdReq, canOnly, prompt,
                                  written);
    undone.Rollback();
    if (written != kCopies) break;
  }
  gateway.SetUserSecurity(nullptr);
  if (written != kCopies) state.SkipWithError("the duplication did not write every copy");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_Gateway)->Unit(benchmark::kMillisecond);

// The same rows as the copies: start and end of each Monday's working day.
void BM_DuplicateWeeklyFiveYears_PlainSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, "
                     "BKG_TIME, BKG_LOADING, BKG_STATUS, BKG_GHOST, BKG_NON_DIARY) VALUES "
                     "(?1, ?2, ?3, 4, 2, 510, 100, 'P', 'C', 0)",
                     -1, &insert, nullptr);
  const core::TDateTime first = core::EncodeDate(2027, 3, 1);
  int rows = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    rows = 0;
    for (int i = 0; i < kCopies; ++i) {
      sqlite3_bind_int(insert, 1, 100000 + i);
      sqlite3_bind_double(insert, 2, first + 7 * i + 0.375);
      sqlite3_bind_double(insert, 3, first + 7 * i + 17.5 / 24);
      if (sqlite3_step(insert) == SQLITE_DONE) ++rows;
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  if (rows != kCopies) state.SkipWithError("SQLite did not insert every row");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_PlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
