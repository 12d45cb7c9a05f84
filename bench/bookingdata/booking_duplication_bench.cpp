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

#include <cmath>
#include <cstdint>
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

// The floor under a copy's calculated fields: SQLite alone running the
// statement the server renders for the eight fields a copy's writer asks
// for (BKGTrueTime, BKGTrueLoading, the four rates and currencies, the two
// costs) from the demonstration schema's definitions, as Administrator's
// session renders it (its tables read without row security), for the same
// 260 copies' values, prepared once and run once a copy. The server's own
// functions it calls (nvl, TRUNC) are given to the connection as plain
// functions of the same results for these values. The text is the
// server's rendering as captured from a run; a change of the definitions
// or of the rendering changes what the server runs, not this.
const char* kCopyFields =
    "Select   /*  BKGTrueTime  */ nvl((Select  CAST(ROUND(EDITED_ROW.BKG_LOADING * "
    "SUM(DGD_WORK_MINUTES) / 100.0) AS INTEGER) From DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID "
    "where RSD_RES_ID = EDITED_ROW.BKG_RES_ID AND RSD_START <= DGD_DATE AND (RSD_END IS NULL "
    "OR RSD_END > DGD_DATE) AND DGD_DATE >= TRUNC(EDITED_ROW.BKG_START) AND DGD_DATE < "
    "EDITED_ROW.BKG_END),EDITED_ROW.BKG_TIME) as \"R0\",  /*  BKGTrueLoading  */ nvl((Select  "
    "ROUND(100.0 * EDITED_ROW.BKG_TIME / NULLIF(SUM(DGD_WORK_MINUTES), 0), 2) From DGD JOIN "
    "RSD ON RSD_DGP_ID = DGD_DGP_ID where RSD_RES_ID = EDITED_ROW.BKG_RES_ID AND RSD_START "
    "<= DGD_DATE AND (RSD_END IS NULL OR RSD_END > DGD_DATE) AND DGD_DATE >= "
    "TRUNC(EDITED_ROW.BKG_START) AND DGD_DATE < EDITED_ROW.BKG_END),EDITED_ROW.BKG_LOADING) "
    "as \"R1\",  /*  BkgInitialRevRate  */ (Select  CRT_RATE1 From CRT where CRT_CRD_ID1 = "
    "EDITED_ROW.BKG_RES_CRD_ID AND CRT_START <= EDITED_ROW.BKG_START ORDER BY CRT_START DESC "
    "LIMIT 1) as \"R2\",  /*  BkgInitialCostRate  */ (Select  CRT_RATE2 From CRT where "
    "CRT_CRD_ID1 = EDITED_ROW.BKG_RES_CRD_ID AND CRT_START <= EDITED_ROW.BKG_START ORDER BY "
    "CRT_START DESC LIMIT 1) as \"R3\",  /*  BkgInitialCostCur  */ (Select  CRT_CUR_CODE2 From "
    "CRT where CRT_CRD_ID1 = EDITED_ROW.BKG_RES_CRD_ID AND CRT_START <= EDITED_ROW.BKG_START "
    "ORDER BY CRT_START DESC LIMIT 1) as \"R4\",  /*  BkgInitialRevCur  */ (Select  "
    "CRT_CUR_CODE1 From CRT where CRT_CRD_ID1 = EDITED_ROW.BKG_RES_CRD_ID AND CRT_START <= "
    "EDITED_ROW.BKG_START ORDER BY CRT_START DESC LIMIT 1) as \"R5\",  /*  BkgRevBkgCurrency  "
    "*/ (EDITED_ROW.BKG_TIME / 60.0 * EDITED_ROW.BKG_RATE1) as \"R6\",  /*  BkgCostBkgCurrency "
    " */ (EDITED_ROW.BKG_TIME / 60.0 * EDITED_ROW.BKG_RATE2) as \"R7\"  from (SELECT "
    "STORED.BKG_BKG_ID AS BKG_BKG_ID, STORED.BKG_BRQ_ID AS BKG_BRQ_ID, "
    "STORED.BKG_BRQ_ORIGINATOR AS BKG_BRQ_ORIGINATOR, STORED.BKG_BTY_ID AS BKG_BTY_ID, "
    "STORED.BKG_CHANGE_COUNT AS BKG_CHANGE_COUNT, STORED.BKG_CHANGE_DATE AS BKG_CHANGE_DATE, "
    "STORED.BKG_CHANGE_RES_ID AS BKG_CHANGE_RES_ID, STORED.BKG_CHANGE_USR_ID AS "
    "BKG_CHANGE_USR_ID, STORED.BKG_CLIENT_UUID AS BKG_CLIENT_UUID, STORED.BKG_CMP_ID AS "
    "BKG_CMP_ID, STORED.BKG_COST1 AS BKG_COST1, STORED.BKG_COST2 AS BKG_COST2, "
    "STORED.BKG_CUR_CODE1 AS BKG_CUR_CODE1, STORED.BKG_CUR_CODE2 AS BKG_CUR_CODE2, "
    "STORED.BKG_CUSTOM_RATE AS BKG_CUSTOM_RATE, STORED.BKG_DELETED AS BKG_DELETED, "
    ":CF_VALUE0 AS BKG_END, STORED.BKG_FIXEDTIME AS BKG_FIXEDTIME, STORED.BKG_GHOST AS "
    "BKG_GHOST, STORED.BKG_GROUPED_BIT AS BKG_GROUPED_BIT, :CF_ROW_ID AS BKG_ID, "
    "STORED.BKG_IGNORE_CONFLICT AS BKG_IGNORE_CONFLICT, STORED.BKG_ISFORECAST AS "
    "BKG_ISFORECAST, STORED.BKG_JAS_CRD_ID AS BKG_JAS_CRD_ID, STORED.BKG_JAS_ID AS "
    "BKG_JAS_ID, STORED.BKG_JOB_CRD_ID AS BKG_JOB_CRD_ID, STORED.BKG_JOB_ID AS BKG_JOB_ID, "
    ":CF_VALUE1 AS BKG_LOADING, STORED.BKG_LOCKED AS BKG_LOCKED, STORED.BKG_NON_DIARY AS "
    "BKG_NON_DIARY, STORED.BKG_NON_WORK AS BKG_NON_WORK, STORED.BKG_NOTES AS BKG_NOTES, "
    "STORED.BKG_OVERALLOCATION_CONFIRM AS BKG_OVERALLOCATION_CONFIRM, STORED.BKG_PRIORITY AS "
    "BKG_PRIORITY, STORED.BKG_PTL_CNFLCT AS BKG_PTL_CNFLCT, :CF_VALUE2 AS BKG_RATE1, "
    ":CF_VALUE3 AS BKG_RATE2, STORED.BKG_REJECTION_REASON AS BKG_REJECTION_REASON, "
    ":CF_VALUE4 AS BKG_RES_CRD_ID, :CF_VALUE5 AS BKG_RES_ID, :CF_VALUE6 AS BKG_START, "
    "STORED.BKG_STATUS AS BKG_STATUS, :CF_VALUE7 AS BKG_TIME, STORED.BKG_TMR_ID AS "
    "BKG_TMR_ID, STORED.BKG_TRO_ID AS BKG_TRO_ID, STORED.BKG_UPDATED_BY AS BKG_UPDATED_BY, "
    "STORED.BKG_UPDATED_ON AS BKG_UPDATED_ON FROM (SELECT 1 AS ONE_ROW) ONE_ROW LEFT JOIN "
    "BKG STORED ON STORED.BKG_ID = :CF_ROW_ID) EDITED_ROW";

void Nvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) != SQLITE_NULL ? argv[0] : argv[1]);
}

void Trunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::trunc(sqlite3_value_double(argv[0])));
}

void BM_DuplicateWeeklyFiveYears_FieldsPlainSqlite(benchmark::State& state) {
  const TCopyRow& copy = CopyRow();
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  sqlite3_create_function(db, "nvl", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &Nvl,
                          nullptr, nullptr);
  sqlite3_create_function(db, "TRUNC", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &Trunc,
                          nullptr, nullptr);
  sqlite3_stmt* fields = nullptr;
  if (sqlite3_prepare_v2(db, kCopyFields, -1, &fields, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_close(db);
    return;
  }
  // Each parameter's value: the record's ID (-1, a new row), a date moved
  // on a week a copy, or the copy's own value of the column it stands for.
  const auto valueOf = [&](const std::string& column) -> sqlite3_value* {
    for (size_t c = 0; c < copy.columns.size(); ++c)
      if (copy.columns[c] == column) return copy.values[c];
    return nullptr;
  };
  const char* names[] = {"BKG_END", "BKG_LOADING", "BKG_RATE1", "BKG_RATE2",
                         "BKG_RES_CRD_ID", "BKG_RES_ID", "BKG_START", "BKG_TIME"};
  const core::TDateTime first = core::EncodeDate(2027, 3, 1);
  int rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (int i = 0; i < kCopies; ++i) {
      sqlite3_bind_int(fields, sqlite3_bind_parameter_index(fields, ":CF_ROW_ID"), -1);
      for (int n = 0; n < 8; ++n) {
        const int at =
            sqlite3_bind_parameter_index(fields, (":CF_VALUE" + std::to_string(n)).c_str());
        const std::string column = names[n];
        if (column == "BKG_START")
          sqlite3_bind_double(fields, at, first + 7 * (i + 1) + 0.375);
        else if (column == "BKG_END")
          sqlite3_bind_double(fields, at, first + 7 * (i + 1) + 17.5 / 24);
        else if (sqlite3_value* value = valueOf(column))
          sqlite3_bind_value(fields, at, value);
        else
          sqlite3_bind_null(fields, at);
      }
      while (sqlite3_step(fields) == SQLITE_ROW) ++rows;
      sqlite3_reset(fields);
    }
  }
  sqlite3_finalize(fields);
  sqlite3_close(db);
  if (rows != kCopies) state.SkipWithError("SQLite did not answer one row a copy");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_FieldsPlainSqlite)->Unit(benchmark::kMillisecond);

// The floor under a run's diary days: SQLite alone reading the generated
// day (DGD) of each of the 260 copies' Mondays for resource 4's diary
// group by the table's key, the statement prepared once and run once a
// copy, the group read once, all in one transaction (as the run reads its
// days in its own).
void BM_DuplicateWeeklyFiveYears_DaysPlainSqlite(benchmark::State& state) {
  CopyRow();
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  sqlite3_stmt* group = nullptr;
  sqlite3_stmt* day = nullptr;
  sqlite3_prepare_v2(db, "SELECT RSD_DGP_ID FROM RSD WHERE RSD_RES_ID = 4", -1, &group, nullptr);
  sqlite3_prepare_v2(db,
                     "SELECT DGD_DATE, DGD_START, DGD_END, DGD_WORK_MINUTES, DGD_DDY_ID FROM DGD "
                     "WHERE DGD_DGP_ID = ?1 AND DGD_DATE = ?2",
                     -1, &day, nullptr);
  const core::TDateTime first = core::EncodeDate(2027, 3, 1);
  int rows = 0;
  int64_t minutes = 0;
  for (auto _ : state) {
    rows = 0;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const int groupID = sqlite3_step(group) == SQLITE_ROW ? sqlite3_column_int(group, 0) : -1;
    sqlite3_reset(group);
    for (int i = 0; i < kCopies; ++i) {
      sqlite3_bind_int(day, 1, groupID);
      sqlite3_bind_double(day, 2, first + 7 * (i + 1));
      while (sqlite3_step(day) == SQLITE_ROW) {
        ++rows;
        minutes += sqlite3_column_int(day, 3);
      }
      sqlite3_reset(day);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  benchmark::DoNotOptimize(minutes);
  sqlite3_finalize(day);
  sqlite3_finalize(group);
  sqlite3_close(db);
  if (rows != kCopies) state.SkipWithError("SQLite did not read one day a copy");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_DaysPlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
