// The bookings' two speed aims, through Administrator's in-process session
// over the demonstration database, each against a baseline in the same run.
//
// Saving a booking through the booking writer (the diary's dates, the
// calculated fields BKGTrueTime and the rates and costs, the loading and
// zero-time checks) and posting it, against writing the same columns of a
// booking row with SQLite directly. Two more rows say where the time goes:
// the writer without the post (its diary reads and calculated-field
// evaluations at the server, and its checks) and the post alone (one
// changed column sent to the server and written there).
//
// Auto-fit of the bookings of one resource, N = 100, 1,000 and 10,000
// one-minute bookings that overlap nothing, so that each fit looks for the
// bookings overlapping it and changes nothing, against one SQLite query per
// booking for the same overlaps on the database file: the plain overlap
// condition (which SQLite answers through the resource-and-start index,
// reading every earlier booking of the resource) and the condition auto-fit
// sends (answered through the resource, length class and start index). The
// time per booking should stay flat as N grows for the fit to be linear in
// N.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/demo_bench_servers.h"
#include "bookings/autofit/auto_fit.h"
#include "bookings/autofit/overlap.h"
#include "bookings/updater/booking_updater.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "domain/registration/domain_registration.h"
#include "entity/command/prompt.h"
#include "entity/store/row_query.h"
#include "gateway/records/booking_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace {

using namespace kov;

// The auto-fit sets: N one-minute bookings of one resource each, one
// minute apart from 9 December 2025 00:00, weeks before the demonstration
// database's own bookings.
struct FitSet {
  int32_t resource;
  int32_t count;
  int32_t firstId;
};
const FitSet kFitSets[] = {{3, 100, 1000000}, {5, 1000, 1100000}, {7, 10000, 1200000}};
constexpr double kFitStart = 46000;
// Monday 9 November 2026, in resource 1's diary.
constexpr double kMonday = 46335;

struct Fixture {
  bench_support::DemoBenchServers servers{1};
  // Administrator's in-process session, kept from one run to the next while
  // the in-process server serves these servers.
  std::unique_ptr<database::TQ3Database> session;
  Fixture() {
    for (const FitSet& set : kFitSets) {
      // Copies of booking 1, each given its id, resource and minute.
      std::string sql = "BEGIN; CREATE TEMP TABLE ONE AS SELECT * FROM BKG WHERE BKG_ID = 1; ";
      for (int32_t i = 0; i < set.count; ++i) {
        const double start = kFitStart + i * 2 / 1440.0;
        sql += "UPDATE ONE SET BKG_ID = " + std::to_string(set.firstId + i) +
               ", BKG_RES_ID = " + std::to_string(set.resource) +
               ", BKG_START = " + std::to_string(start) +
               ", BKG_END = " + std::to_string(start + 1 / 1440.0) +
               ", BKG_TIME = 1, BKG_LOADING = 100, BKG_STATUS = 'P', BKG_FIXEDTIME = 0, "
               "BKG_NON_DIARY = 1; INSERT INTO BKG SELECT * FROM ONE; ";
      }
      sql += "DROP TABLE ONE; COMMIT;";
      servers.Exec(sql);
    }
    servers.Exec("UPDATE IDC SET IDC_IDCOUNT = 2000000 WHERE IDC_TABLE = 'BKG'");
    domain::RegisterDomainEntities();
    servers.OnGivingWay([this] { session.reset(); });
  }
  database::TQ3Database& Session() {
    servers.InProcessGroup();
    if (session == nullptr) session = servers.OpenInProcessSession();
    return *session;
  }
};

Fixture& The() {
  static Fixture fixture;
  return fixture;
}

// Booking 1 moved between two days of resource 1's diary, so that every
// save changes its dates, time and costs.
std::unique_ptr<gateway::TBookingData> Booking(int64_t iteration) {
  const double day = kMonday + (iteration % 2 == 0 ? 1 : 2);
  auto b = std::make_unique<gateway::TBookingData>(1, 2, day, day);
  b->setID(1);
  b->setBookTime(240);
  b->Loading = 50;
  return b;
}

// Writes the booking into booking 1's row; the row is left in edit.
void WriteRow(Fixture& f, entity::TRowQuery& query, gateway::TBookingData& booking) {
  schema::TQ3DataSet& row = query.Open();
  row.Edit();
  bookings::TServerResourceDiarys diaries(*f.session, "RES");
  bookings::TKovBookingUpdater updater(*f.session, diaries, 100, true);
  updater.SetBookingData(row, booking, 0, false);
}

// The writer's work on booking 1's row, then the row posted (the whole
// save) or cancelled (the writer alone).
void SaveWithWriter(benchmark::State& state, bool post) {
  Fixture& f = The();
  auto current = database::MakeCurrent(f.Session());
  int64_t i = 0;
  for (auto _ : state) {
    std::unique_ptr<gateway::TBookingData> booking = Booking(i++);
    entity::TRowQuery query(*f.session, "BKG", "BKG_ID = 1");
    WriteRow(f, query, *booking);
    if (post)
      query.Open().Post();
    else
      query.Open().Cancel();
    query.Close();
  }
}

void BM_SaveBooking_Updater(benchmark::State& state) { SaveWithWriter(state, true); }
BENCHMARK(BM_SaveBooking_Updater)->Unit(benchmark::kMicrosecond);

void BM_SaveBooking_WriterWithoutPost(benchmark::State& state) { SaveWithWriter(state, false); }
BENCHMARK(BM_SaveBooking_WriterWithoutPost)->Unit(benchmark::kMicrosecond);

void BM_SaveBooking_PostOnly(benchmark::State& state) {
  Fixture& f = The();
  auto current = database::MakeCurrent(f.Session());
  int64_t i = 0;
  for (auto _ : state) {
    entity::TRowQuery query(*f.session, "BKG", "BKG_ID = 1");
    schema::TQ3DataSet& row = query.Open();
    row.Edit();
    row.FieldByName("BKG_NOTES").SetAsString("save " + std::to_string(i++));
    row.Post();
    query.Close();
  }
}
BENCHMARK(BM_SaveBooking_PostOnly)->Unit(benchmark::kMicrosecond);

// One statement prepared on the database file, opened with SQLite itself;
// both go with the object.
class TSqliteStatement {
 public:
  TSqliteStatement(const std::string& path, int flags, const char* sql) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open the database file");
    sqlite3_busy_timeout(db_, 5000);
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~TSqliteStatement() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  const char* Error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The baseline: the columns the writer changes written into booking 2 (a
// row the session does not use) by SQLite on the database file.
void BM_SaveBooking_SqliteDirect(benchmark::State& state) {
  Fixture& f = The();
  const TSqliteStatement statement(
      f.servers.Path(), SQLITE_OPEN_READWRITE,
      "UPDATE BKG SET BKG_START = ?1, BKG_END = ?2, BKG_TIME = ?3, BKG_LOADING = ?4, BKG_NOTES = "
      "?5, BKG_CHANGE_COUNT = (BKG_CHANGE_COUNT + 1) % 9999 WHERE BKG_ID = 2");
  sqlite3_stmt* update = statement.get();
  int64_t i = 0;
  for (auto _ : state) {
    const double day = kMonday + (i % 2 == 0 ? 1 : 2);
    const std::string notes = "save " + std::to_string(i++);
    sqlite3_bind_double(update, 1, day + 0.375);
    sqlite3_bind_double(update, 2, day + 1050 / 1440.0);
    sqlite3_bind_int(update, 3, 255);
    sqlite3_bind_double(update, 4, 50);
    sqlite3_bind_text(update, 5, notes.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(update) != SQLITE_DONE) throw std::runtime_error(statement.Error());
    sqlite3_reset(update);
  }
}
BENCHMARK(BM_SaveBooking_SqliteDirect)->Unit(benchmark::kMicrosecond);

std::vector<int32_t> FitIds(const FitSet& set) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < set.count; ++i) ids.push_back(set.firstId + i);
  return ids;
}

const FitSet& SetOf(const benchmark::State& state) {
  for (const FitSet& set : kFitSets)
    if (set.count == state.range(0)) return set;
  throw std::runtime_error("no such set");
}

void BM_AutoFit_OneResource(benchmark::State& state) {
  Fixture& f = The();
  auto current = database::MakeCurrent(f.Session());
  const FitSet& set = SetOf(state);
  const std::vector<int32_t> ids = FitIds(set);
  for (auto _ : state) {
    entity::ReleasePromptHandler();
    bool asked = true, doFit = true;
    const int32_t done = bookings::AutofitBookings(ids, asked, doFit, nullptr);
    if (done != set.count) state.SkipWithError("not every booking was fitted");
  }
  entity::ReleasePromptHandler();
  state.SetItemsProcessed(state.iterations() * set.count);
}
BENCHMARK(BM_AutoFit_OneResource)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The baseline: each booking's overlapping bookings of its resource found
// with one SQLite query on the database file.
void BM_AutoFit_SqliteOverlapQueries(benchmark::State& state) {
  Fixture& f = The();
  const FitSet& set = SetOf(state);
  const TSqliteStatement statement(
      f.servers.Path(), SQLITE_OPEN_READONLY,
      "SELECT B2.BKG_ID FROM BKG B1 JOIN BKG B2 ON B2.BKG_RES_ID = B1.BKG_RES_ID AND B2.BKG_ID <> "
      "B1.BKG_ID AND B2.BKG_START < B1.BKG_END AND B2.BKG_END > B1.BKG_START WHERE B1.BKG_ID = ?1");
  sqlite3_stmt* query = statement.get();
  int64_t found = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < set.count; ++i) {
      sqlite3_bind_int(query, 1, set.firstId + i);
      while (sqlite3_step(query) == SQLITE_ROW) ++found;
      sqlite3_reset(query);
    }
  }
  if (found != 0) state.SkipWithError("the bookings overlap");
  state.SetItemsProcessed(state.iterations() * set.count);
}
BENCHMARK(BM_AutoFit_SqliteOverlapQueries)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A condition's bound values ("_PRM(value,type)") as the parameters of an
// SQLite statement: the text with "?" in their places, and the values in
// order with their types.
struct BoundValue {
  char type;
  std::string text;
};
std::string AsSqliteParameters(const std::string& condition, std::vector<BoundValue>& values) {
  std::string text;
  size_t at = 0;
  for (size_t p; (p = condition.find("_PRM(", at)) != std::string::npos;) {
    const size_t comma = condition.find(',', p);
    const size_t close = condition.find(')', comma);
    values.push_back({condition[comma + 1], condition.substr(p + 5, comma - p - 5)});
    text += condition.substr(at, p - at) + "?";
    at = close + 1;
  }
  return text + condition.substr(at);
}

// The second baseline: for each booking, the condition auto-fit sends for
// its span, run by SQLite on the database file.
void BM_AutoFit_SqliteIndexedOverlapQueries(benchmark::State& state) {
  Fixture& f = The();
  const FitSet& set = SetOf(state);
  struct Span {
    int32_t id;
    double start, end;
  };
  std::vector<Span> spans;
  {
    const TSqliteStatement read(
        f.servers.Path(), SQLITE_OPEN_READONLY,
        "SELECT BKG_ID, BKG_START, BKG_END FROM BKG WHERE BKG_ID BETWEEN ?1 AND ?2 ORDER BY BKG_ID");
    sqlite3_bind_int(read.get(), 1, set.firstId);
    sqlite3_bind_int(read.get(), 2, set.firstId + set.count - 1);
    while (sqlite3_step(read.get()) == SQLITE_ROW)
      spans.push_back({sqlite3_column_int(read.get(), 0), sqlite3_column_double(read.get(), 1),
                       sqlite3_column_double(read.get(), 2)});
  }
  std::vector<BoundValue> values;
  const std::string sql =
      "SELECT BKG_ID FROM BKG WHERE " +
      AsSqliteParameters(
          bookings::SpanOverlapCondition(set.resource, spans[0].id, spans[0].start, spans[0].end),
          values);
  const TSqliteStatement statement(f.servers.Path(), SQLITE_OPEN_READONLY, sql.c_str());
  sqlite3_stmt* query = statement.get();
  int64_t found = 0;
  for (auto _ : state) {
    for (const Span& span : spans) {
      values.clear();
      if ("SELECT BKG_ID FROM BKG WHERE " +
              AsSqliteParameters(
                  bookings::SpanOverlapCondition(set.resource, span.id, span.start, span.end),
                  values) !=
          sql)
        state.SkipWithError("the condition's text changed with its values");
      for (size_t k = 0; k < values.size(); ++k) {
        const int index = static_cast<int>(k) + 1;
        if (values[k].type == 'i')
          sqlite3_bind_int(query, index, std::stoi(values[k].text));
        else
          sqlite3_bind_double(query, index, std::stod(values[k].text));
      }
      while (sqlite3_step(query) == SQLITE_ROW) ++found;
      sqlite3_reset(query);
    }
  }
  if (found != 0) state.SkipWithError("the bookings overlap");
  state.SetItemsProcessed(state.iterations() * set.count);
}
BENCHMARK(BM_AutoFit_SqliteIndexedOverlapQueries)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
