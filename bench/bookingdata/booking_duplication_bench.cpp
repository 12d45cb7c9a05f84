// Duplicating one booking weekly for five years (every Monday, 260 copies
// for another resource on the "UK Standard" diary) through Administrator's
// data gateway over the in-process server and over TCP loopback, and the
// demonstration database, against a plain SQLite insert of the same 260 BKG
// rows by the sqlite3 library on the same file in the same run: every
// column the duplication gives the copies, with its values (read back from
// the copies it wrote), the statement prepared once, one transaction.
// Each side commits its rows, as a user's duplication does, so both pay for
// the write reaching the file; the rows are deleted again with the timing
// paused, so every iteration starts from the same rows. Each side checks
// that it wrote all 260 rows, else the benchmark fails.
//
// The counters give the cost per copy written ("rows").

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/demo_bench_servers.h"
#include "bookingdata/duplication/booking_duplication.h"
#include "bookingdata/register_booking_data.h"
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

// The copies written (every row after the source) go again.
void DeleteCopies() { TheServers().Exec("DELETE FROM BKG WHERE BKG_ID > " + std::to_string(kSource)); }

int CopiesStored() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheServers().Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM BKG WHERE BKG_ID > " + std::to_string(kSource)).c_str(),
                     -1, &count, nullptr);
  const int n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
  sqlite3_finalize(count);
  sqlite3_close(db);
  return n;
}

// A copy as the duplication writes it: every column but the id with a
// value, the values as stored. Read once, from a run of the duplication.
struct TCopyRow {
  std::vector<std::string> columns;
  std::vector<sqlite3_value*> values;
};

// Administrator's session through the gateway, his rights handed over as
// the portal hands them over, for as long as it lives.
class TAdminSession {
 public:
  explicit TAdminSession(const std::string& AGroup) {
    gateway_.Connect("Administrator", bench_support::kBenchPassword, AGroup, -1);
    current_ = gateway_.MakeCurrent();
    access_ = std::make_unique<security::TSessionRightsAccess>(
        gateway_.Database()->FunctionalAccess());
    rights_ = gateway_.GetUserSecurity();
    rights_->SetFuncAccess(access_.get());
    gateway_.SetUserSecurity(rights_.get());
  }
  ~TAdminSession() { gateway_.SetUserSecurity(nullptr); }
  TAdminSession(const TAdminSession&) = delete;
  TAdminSession& operator=(const TAdminSession&) = delete;

  // The source booking duplicated by the options: the number of copies.
  int32_t Duplicate() {
    gateway::TBookingData booking(3, 2, core::EncodeDate(2027, 3, 1) + 0.375,
                                  core::EncodeDate(2027, 3, 1) + 17.5 / 24);
    booking.setID(kSource);
    booking.DuplicationOptions = std::make_unique<gateway::TKovBookingDuplicationOptions>();
    booking.DuplicationOptions->SetXml(kOptions);
    bool createdReq = false;
    bool canOnly = false;
    bool prompt = false;
    int32_t written = 0;
    bookingdata::DuplicateBooking(gateway_, booking, false, false, createdReq, canOnly, prompt,
                                  written);
    return written;
  }

 private:
  gateway::TGetDbData gateway_;
  std::unique_ptr<database::CurrentSessionScope> current_;
  std::unique_ptr<security::TSessionRightsAccess> access_;
  std::unique_ptr<security::TUserSecurity> rights_;
};

const TCopyRow& CopyRow() {
  static const TCopyRow row = [] {
    TheServers();
    const int32_t written = TAdminSession("DLL_bench").Duplicate();
    if (written != kCopies) throw std::runtime_error("the duplication did not write every copy");
    TCopyRow copy;
    sqlite3* db = nullptr;
    sqlite3_open_v2(TheServers().Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(db,
                       ("SELECT * FROM BKG WHERE BKG_ID > " + std::to_string(kSource) +
                        " ORDER BY BKG_START LIMIT 1")
                           .c_str(),
                       -1, &read, nullptr);
    if (sqlite3_step(read) != SQLITE_ROW) throw std::runtime_error("no copy to read");
    for (int i = 0; i < sqlite3_column_count(read); ++i) {
      const std::string name = sqlite3_column_name(read, i);
      if (name == "BKG_ID" || sqlite3_column_type(read, i) == SQLITE_NULL) continue;
      copy.columns.push_back(name);
      copy.values.push_back(sqlite3_value_dup(sqlite3_column_value(read, i)));
    }
    sqlite3_finalize(read);
    sqlite3_close(db);
    DeleteCopies();
    return copy;
  }();
  return row;
}

void DuplicateThrough(benchmark::State& state, const std::string& AGroup) {
  CopyRow();
  TAdminSession session(AGroup);
  int32_t written = 0;
  int stored = 0;
  for (auto _ : state) {
    written = session.Duplicate();
    state.PauseTiming();
    stored = CopiesStored();
    DeleteCopies();
    state.ResumeTiming();
    if (written != kCopies || stored != kCopies) break;
  }
  if (written != kCopies || stored != kCopies)
    state.SkipWithError("the duplication did not write every copy");
  Count(state);
}

void BM_DuplicateWeeklyFiveYears_Gateway(benchmark::State& state) {
  DuplicateThrough(state, "DLL_bench");
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_Gateway)->Unit(benchmark::kMillisecond);

void BM_DuplicateWeeklyFiveYears_GatewayTcp(benchmark::State& state) {
  DuplicateThrough(state, TheServers().TcpGroup());
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_GatewayTcp)->Unit(benchmark::kMillisecond);

// The same rows as the copies: every column the copies have, each Monday's
// start and end moved on a week at a time, new ids.
void BM_DuplicateWeeklyFiveYears_PlainSqlite(benchmark::State& state) {
  const TCopyRow& copy = CopyRow();
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  std::string columns = "BKG_ID";
  std::string marks = "?";
  for (const std::string& column : copy.columns) {
    columns += ", " + column;
    marks += ", ?";
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO BKG (" + columns + ") VALUES (" + marks + ")").c_str(), -1,
                     &insert, nullptr);
  const core::TDateTime first = core::EncodeDate(2027, 3, 1);
  int rows = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    rows = 0;
    for (int i = 0; i < kCopies; ++i) {
      sqlite3_bind_int(insert, 1, 100000 + i);
      for (size_t c = 0; c < copy.columns.size(); ++c) {
        const int at = static_cast<int>(c) + 2;
        if (copy.columns[c] == "BKG_START")
          sqlite3_bind_double(insert, at, first + 7 * (i + 1) + 0.375);
        else if (copy.columns[c] == "BKG_END")
          sqlite3_bind_double(insert, at, first + 7 * (i + 1) + 17.5 / 24);
        else
          sqlite3_bind_value(insert, at, copy.values[c]);
      }
      if (sqlite3_step(insert) == SQLITE_DONE) ++rows;
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    const int stored = CopiesStored();
    DeleteCopies();
    state.ResumeTiming();
    if (stored != kCopies) rows = -1;
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  if (rows != kCopies) state.SkipWithError("SQLite did not insert every row");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_PlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
