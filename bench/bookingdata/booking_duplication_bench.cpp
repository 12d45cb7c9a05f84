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
// Beside them, SQLite's floors under parts of a copy, in the same run: its
// calculated fields (the statement the server runs, taken from the run),
// its diary day, and the three with the insert in one transaction
// ("FloorPlainSqlite"), the floor of the whole copy as one figure.
//
// The counters give the cost per copy written ("rows").

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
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

// The statement the server runs for a copy's calculated fields, as it
// prepared it in the run that reads the copy row (CopyRow): while that
// runs, every SQLite connection the process opens (the in-process
// server's among them, which uses the process's SQLite library) reports
// the statements it starts, and the first that evaluates an edited BKG
// row's fields (the row alias EDITED_ROW, the field BKGTrueTime first) is
// kept; each connection stops reporting at its next statement once one is
// kept. So the floor follows the server's rendering as it changes. With
// KOV_BENCH_PRINT_CAPTURED_SQL set the program prints the statement to
// standard error (CopyFieldsSql).
class TFieldsCapture {
 public:
  // Reports the statements of every connection opened from now on.
  static void Start() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Attach));
  }
  // The statement kept; no connection opened from now on reports.
  static std::string Stop() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Attach));
    std::lock_guard guard(Lock());
    return Kept();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::string& Kept() {
    static std::string text;
    return text;
  }
  static int Attach(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &OnStatement, nullptr);
    return SQLITE_OK;
  }
  static int OnStatement(unsigned, void*, void* statement, void*) {
    auto* started = static_cast<sqlite3_stmt*>(statement);
    std::lock_guard guard(Lock());
    if (!Kept().empty()) {
      sqlite3_trace_v2(sqlite3_db_handle(started), 0, nullptr, nullptr);
      return 0;
    }
    const char* text = sqlite3_sql(started);
    const std::string_view sql = text != nullptr ? text : "";
    const size_t field = sql.find("BKGTrueTime");
    if (field != std::string_view::npos && field < sql.find("BKGTrueLoading") &&
        sql.find(" EDITED_ROW") != std::string_view::npos &&
        sql.find("BKG STORED") != std::string_view::npos)
      Kept() = sql;
    return 0;
  }
};

// A copy as the duplication writes it: every column but the id with a
// value, the values as stored, and the statement of its calculated fields
// the server ran. Read once, from a run of the duplication.
struct TCopyRow {
  std::vector<std::string> columns;
  std::vector<sqlite3_value*> values;
  std::string fieldsSql;
};

// The source booking's Monday, and its start and end times of day, which
// every copy keeps.
core::TDateTime SourceDay() {
  static const core::TDateTime day = core::EncodeDate(2027, 3, 1);
  return day;
}
constexpr core::TDateTime kStartTime = 0.375;
constexpr core::TDateTime kEndTime = 17.5 / 24;

// Copy i's Monday, i + 1 weeks after the source's.
core::TDateTime CopyDay(int i) { return SourceDay() + 7 * (i + 1); }

// Binds copy i's own BKG_START or BKG_END where the column is one of them:
// whether it was.
bool BindCopyDate(sqlite3_stmt* statement, int at, const std::string& column, int i) {
  const bool start = column == "BKG_START";
  if (!start && column != "BKG_END") return false;
  sqlite3_bind_double(statement, at, CopyDay(i) + (start ? kStartTime : kEndTime));
  return true;
}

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
    gateway::TBookingData booking(3, 2, SourceDay() + kStartTime, SourceDay() + kEndTime);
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
    // Before the servers open a connection: the fields statement the run
    // prepares is kept (CopyFieldsSql).
    TFieldsCapture::Start();
    TheServers();
    const int32_t written = TAdminSession(TheServers().InProcessGroup()).Duplicate();
    if (written != kCopies) throw std::runtime_error("the duplication did not write every copy");
    TCopyRow copy;
    copy.fieldsSql = TFieldsCapture::Stop();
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
  DuplicateThrough(state, TheServers().InProcessGroup());
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_Gateway)->Unit(benchmark::kMillisecond);

void BM_DuplicateWeeklyFiveYears_GatewayTcp(benchmark::State& state) {
  DuplicateThrough(state, TheServers().TcpGroup());
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_GatewayTcp)->Unit(benchmark::kMillisecond);

// The insert of the same rows as the copies: every column the copies have,
// each Monday's start and end moved on a week at a time, new ids; the
// statement prepared once.
class TCopyInsert {
 public:
  explicit TCopyInsert(sqlite3* db) : copy_(CopyRow()) {
    std::string columns = "BKG_ID";
    std::string marks = "?";
    for (const std::string& column : copy_.columns) {
      columns += ", " + column;
      marks += ", ?";
    }
    if (sqlite3_prepare_v2(db, ("INSERT INTO BKG (" + columns + ") VALUES (" + marks + ")").c_str(),
                           -1, &insert_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~TCopyInsert() { sqlite3_finalize(insert_); }
  TCopyInsert(const TCopyInsert&) = delete;
  TCopyInsert& operator=(const TCopyInsert&) = delete;

  // Inserts copy i: whether SQLite wrote it.
  bool Insert(int i) {
    sqlite3_bind_int(insert_, 1, 100000 + i);
    for (size_t c = 0; c < copy_.columns.size(); ++c) {
      const int at = static_cast<int>(c) + 2;
      if (!BindCopyDate(insert_, at, copy_.columns[c], i))
        sqlite3_bind_value(insert_, at, copy_.values[c]);
    }
    const bool done = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return done;
  }

 private:
  const TCopyRow& copy_;
  sqlite3_stmt* insert_ = nullptr;
};

// The copies' rows inserted in one transaction, committed.
void BM_DuplicateWeeklyFiveYears_PlainSqlite(benchmark::State& state) {
  CopyRow();
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  int rows = 0;
  {
    TCopyInsert insert(db);
    for (auto _ : state) {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      rows = 0;
      for (int i = 0; i < kCopies; ++i)
        if (insert.Insert(i)) ++rows;
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      state.PauseTiming();
      const int stored = CopiesStored();
      DeleteCopies();
      state.ResumeTiming();
      if (stored != kCopies) rows = -1;
    }
  }
  sqlite3_close(db);
  if (rows != kCopies) state.SkipWithError("SQLite did not insert every row");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_PlainSqlite)->Unit(benchmark::kMillisecond);

// The floor under a copy's calculated fields: SQLite alone running the
// statement the server runs for the eight fields a copy's writer asks for
// (BKGTrueTime, BKGTrueLoading, the four rates and currencies, the two
// costs), as Administrator's session renders it from the demonstration
// schema's definitions (its tables read without row security), for the
// same 260 copies' values, prepared once and run once a copy, a run's
// copies in one read transaction as the server reads a batch's records in
// one. The server's own functions it calls (nvl, TRUNC) are given to the
// connection as plain functions of the same results for these values. The text is
// the server's own (TFieldsCapture).
const std::string& CopyFieldsSql() {
  static const std::string& text = [&]() -> const std::string& {
    const std::string& sql = CopyRow().fieldsSql;
    if (sql.empty()) throw std::runtime_error("the server ran no statement of a copy's fields");
    if (std::getenv("KOV_BENCH_PRINT_CAPTURED_SQL") != nullptr)
      std::fprintf(stderr, "%s\n", sql.c_str());
    return sql;
  }();
  return text;
}

void Nvl(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) != SQLITE_NULL ? argv[0] : argv[1]);
}

void Trunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::trunc(sqlite3_value_double(argv[0])));
}

// The fields statement prepared on a connection of its own, with each of
// its parameters found once: the record's ID (-1, a new row) and the
// column each value parameter stands for in the edited row
// (":CF_VALUEn AS <column>").
class TCopyFields {
 public:
  explicit TCopyFields(sqlite3* db) {
    sqlite3_create_function(db, "nvl", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &Nvl,
                            nullptr, nullptr);
    sqlite3_create_function(db, "TRUNC", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &Trunc,
                            nullptr, nullptr);
    const std::string& sql = CopyFieldsSql();
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    const TCopyRow& copy = CopyRow();
    for (int at = 1; at <= sqlite3_bind_parameter_count(statement_); ++at) {
      const char* name = sqlite3_bind_parameter_name(statement_, at);
      if (name == nullptr) throw std::runtime_error("the fields statement has a nameless parameter");
      const std::string parameter = name;
      if (parameter == ":CF_ROW_ID") {
        rowId_.push_back(at);
        continue;
      }
      const size_t named = sql.find(parameter + " AS ");
      if (named == std::string::npos)
        throw std::runtime_error("no column stands for " + parameter);
      const size_t from = named + parameter.size() + 4;
      const std::string column =
          sql.substr(from, sql.find_first_of(" ,)", from) - from);
      TBinding binding{at, column, nullptr};
      for (size_t c = 0; c < copy.columns.size(); ++c)
        if (copy.columns[c] == column) binding.value = copy.values[c];
      values_.push_back(binding);
    }
  }
  ~TCopyFields() { sqlite3_finalize(statement_); }
  TCopyFields(const TCopyFields&) = delete;
  TCopyFields& operator=(const TCopyFields&) = delete;

  // Runs the statement for copy i (its Monday i + 1 weeks after the
  // source's): the rows it answers.
  int Run(int i) {
    for (const int at : rowId_) sqlite3_bind_int(statement_, at, -1);
    for (const TBinding& binding : values_) {
      if (BindCopyDate(statement_, binding.at, binding.column, i)) continue;
      if (binding.value != nullptr)
        sqlite3_bind_value(statement_, binding.at, binding.value);
      else
        sqlite3_bind_null(statement_, binding.at);
    }
    int rows = 0;
    while (sqlite3_step(statement_) == SQLITE_ROW) ++rows;
    sqlite3_reset(statement_);
    return rows;
  }

 private:
  struct TBinding {
    int at;
    std::string column;
    sqlite3_value* value;
  };
  sqlite3_stmt* statement_ = nullptr;
  std::vector<int> rowId_;
  std::vector<TBinding> values_;
};

// The fields of a run's copies, in one read transaction (as the server
// reads a batch's) or each in its own (SQLite's autocommit, as the server
// read each record before it read a batch in one).
void FieldsPlainSqlite(benchmark::State& state, bool oneTransaction) {
  CopyFieldsSql();
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  int rows = 0;
  try {
    TCopyFields fields(db);
    for (auto _ : state) {
      rows = 0;
      if (oneTransaction) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (int i = 0; i < kCopies; ++i) rows += fields.Run(i);
      if (oneTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
  } catch (const std::exception& e) {
    sqlite3_close(db);
    state.SkipWithError(e.what());
    return;
  }
  sqlite3_close(db);
  if (rows != kCopies) state.SkipWithError("SQLite did not answer one row a copy");
  Count(state);
}

void BM_DuplicateWeeklyFiveYears_FieldsPlainSqlite(benchmark::State& state) {
  FieldsPlainSqlite(state, true);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_FieldsPlainSqlite)->Unit(benchmark::kMillisecond);

void BM_DuplicateWeeklyFiveYears_FieldsPlainSqliteAutocommit(benchmark::State& state) {
  FieldsPlainSqlite(state, false);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_FieldsPlainSqliteAutocommit)->Unit(benchmark::kMillisecond);

// A run's diary days: the generated day (DGD) of each copy's Monday for
// resource 4's diary group, read by the table's key, the statements
// prepared once, the group read once a run.
class TCopyDays {
 public:
  explicit TCopyDays(sqlite3* db) {
    if (sqlite3_prepare_v2(db, "SELECT RSD_DGP_ID FROM RSD WHERE RSD_RES_ID = 4", -1, &group_,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "SELECT DGD_DATE, DGD_START, DGD_END, DGD_WORK_MINUTES, DGD_DDY_ID "
                           "FROM DGD WHERE DGD_DGP_ID = ?1 AND DGD_DATE = ?2",
                           -1, &day_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
  }
  ~TCopyDays() {
    sqlite3_finalize(day_);
    sqlite3_finalize(group_);
  }
  TCopyDays(const TCopyDays&) = delete;
  TCopyDays& operator=(const TCopyDays&) = delete;

  // Reads the group, for the run's days.
  void StartRun() {
    groupID_ = sqlite3_step(group_) == SQLITE_ROW ? sqlite3_column_int(group_, 0) : -1;
    sqlite3_reset(group_);
  }
  // Reads copy i's day: the rows read.
  int Read(int i) {
    sqlite3_bind_int(day_, 1, groupID_);
    sqlite3_bind_double(day_, 2, CopyDay(i));
    int rows = 0;
    while (sqlite3_step(day_) == SQLITE_ROW) {
      ++rows;
      minutes_ += sqlite3_column_int(day_, 3);
    }
    sqlite3_reset(day_);
    return rows;
  }
  int64_t Minutes() const { return minutes_; }

 private:
  sqlite3_stmt* group_ = nullptr;
  sqlite3_stmt* day_ = nullptr;
  int groupID_ = -1;
  int64_t minutes_ = 0;
};

// The floor under a run's diary days: the days read in one transaction
// (as the run reads its days in its own).
void BM_DuplicateWeeklyFiveYears_DaysPlainSqlite(benchmark::State& state) {
  CopyRow();
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  int rows = 0;
  {
    TCopyDays days(db);
    for (auto _ : state) {
      rows = 0;
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      days.StartRun();
      for (int i = 0; i < kCopies; ++i) rows += days.Read(i);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(days.Minutes());
  }
  sqlite3_close(db);
  if (rows != kCopies) state.SkipWithError("SQLite did not read one day a copy");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_DaysPlainSqlite)->Unit(benchmark::kMillisecond);

// SQLite's whole floor under a run: for each copy its calculated fields,
// its diary day and its insert, the run's copies in one transaction,
// committed, the statements prepared once; the aim's floor as one figure
// beside the plain insert's.
void BM_DuplicateWeeklyFiveYears_FloorPlainSqlite(benchmark::State& state) {
  CopyFieldsSql();
  sqlite3* db = nullptr;
  sqlite3_open(TheServers().Path().c_str(), &db);
  int fieldRows = 0;
  int dayRows = 0;
  int written = 0;
  try {
    TCopyFields fields(db);
    TCopyDays days(db);
    TCopyInsert insert(db);
    for (auto _ : state) {
      fieldRows = dayRows = written = 0;
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      days.StartRun();
      for (int i = 0; i < kCopies; ++i) {
        fieldRows += fields.Run(i);
        dayRows += days.Read(i);
        if (insert.Insert(i)) ++written;
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      state.PauseTiming();
      if (CopiesStored() != kCopies) written = -1;
      DeleteCopies();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(days.Minutes());
  } catch (const std::exception& e) {
    sqlite3_close(db);
    state.SkipWithError(e.what());
    return;
  }
  sqlite3_close(db);
  if (fieldRows != kCopies || dayRows != kCopies || written != kCopies)
    state.SkipWithError("SQLite did not answer, read and write one row a copy");
  Count(state);
}
BENCHMARK(BM_DuplicateWeeklyFiveYears_FloorPlainSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
