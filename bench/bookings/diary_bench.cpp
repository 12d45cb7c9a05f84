// A resource's working minutes between two instants a year apart, and its
// diary day for every day of a year, through the session's diary cache
// against straightforward day-by-day walks written here, all through
// Administrator's in-process session over the demonstration database
// (resource 2, "UK Standard", 2026-09-01 10:00 to 2027-08-31 15:00; the
// generated DGD rows, which the demonstration database has up to
// 2027-06-30, are generated here up to 2027-09-30 the same way, so both
// sides read the same days).
//
// Baselines, in the same run:
// - "DayQueries": one query of the resource's generated day (DGD through
//   RSD) per day, the minutes of each day summed with the first-day and
//   last-day window rule;
// - "OneQuery": one query of all the generated days of the span, then the
//   same walk over the rows in memory.
// The cache is measured warm (the session's cache, as every request after
// the first finds it) and cold (a new cache each time, loading its days,
// weeks and groups first). Each benchmark checks its answer against the
// first baseline's and fails when they differ.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/demo_bench_servers.h"
#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace {

using namespace kov;

constexpr int32_t kResource = 2;

struct Span {
  core::TDateTime from = core::EncodeDate(2026, 9, 1) + 10.0 / 24;
  core::TDateTime to = core::EncodeDate(2027, 8, 31) + 15.0 / 24;
};

// The demonstration database's generation of DGD, for the three months
// after its own rows end.
constexpr const char* kMoreDays =
    "INSERT INTO DGD (DGD_DGP_ID, DGD_DATE, DGD_DDY_ID, DGD_WORK_MINUTES, DGD_START, DGD_END, "
    "DGD_STND_DDY_ID) WITH RECURSIVE days(day) AS (SELECT julianday('2027-07-01') - 2415018.5 "
    "UNION ALL SELECT day + 1 FROM days WHERE day < julianday('2027-09-30') - 2415018.5) "
    "SELECT DGP_ID, day, COALESCE(OWN.DND_DDY_ID, BASE.DND_DDY_ID, DWD_DDY_ID), DDY_MINUTES, "
    "DDY_START, DDY_END, DWD_DDY_ID FROM days JOIN DGP JOIN DWK ON DWK_ID = DGP_DWK_ID JOIN DWD "
    "ON DWD_DWK_ID = DWK_ID AND DWD_SEQ = CAST(day - DWK_START AS INTEGER) % (SELECT COUNT(*) "
    "FROM DWD W WHERE W.DWD_DWK_ID = DWK_ID) + 1 LEFT JOIN DND OWN ON OWN.DND_DGP_ID = DGP_ID "
    "AND OWN.DND_DATE = day LEFT JOIN DND BASE ON BASE.DND_DGP_ID = DGP_DRG_ID AND DGP_DRG_ID <> "
    "DGP_ID AND BASE.DND_DATE = day JOIN DDY ON DDY_ID = COALESCE(OWN.DND_DDY_ID, "
    "BASE.DND_DDY_ID, DWD_DDY_ID)";

// The servers and Administrator's in-process session, made once.
struct Fixture {
  bench_support::DemoBenchServers servers{1};
  // Administrator's in-process session, kept from one run to the next while
  // the in-process server serves these servers.
  std::unique_ptr<database::TQ3Database> session;
  Fixture() {
    servers.Exec(kMoreDays);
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

struct DayRow {
  int32_t start = 0, end = 0, minutes = 0;
};

const char* kResourceDays =
    "DGD_DGP_ID in (select RSD_DGP_ID from RSD where RSD_RES_ID = _PRM(2,i) and RSD_START <= "
    "DGD_DATE and (RSD_END is null or RSD_END > DGD_DATE))";

// The generated days of the resource from day `from` to day `to`, both
// included, by whole day.
std::map<int64_t, DayRow> ReadDays(database::TQ3Database& db, int64_t from, int64_t to) {
  std::map<int64_t, DayRow> days;
  entity::TRowQuery query(db, "DGD",
                          "DGD_DATE >= _PRM(" + std::to_string(from) + ",i) and DGD_DATE < _PRM(" +
                              std::to_string(to + 1) + ",i) and " + kResourceDays);
  schema::TQ3DataSet& row = query.Open();
  for (; !row.Eof(); row.Next())
    days[static_cast<int64_t>(std::floor(row.FieldByName("DGD_DATE").AsDateTime()))] = {
        row.FieldByName("DGD_START").AsInteger(), row.FieldByName("DGD_END").AsInteger(),
        row.FieldByName("DGD_WORK_MINUTES").AsInteger()};
  query.Close();
  return days;
}

int32_t Minutes(core::TDateTime instant) {
  return static_cast<int32_t>(
      std::llround((instant - std::floor(instant)) * 86400000.0) / 60000);
}

// The day-by-day walk: the whole working minutes of every day, the first
// day from its start time and the last up to its end time, inside the
// window. `dayOf` answers a day's row (missing days count nothing).
template <class DayOf>
int32_t Walk(const Span& span, DayOf&& dayOf) {
  const auto first = static_cast<int64_t>(std::floor(span.from));
  const auto last = static_cast<int64_t>(std::floor(span.to));
  int32_t sum = 0;
  for (int64_t day = first; day <= last; ++day) {
    const DayRow row = dayOf(day);
    if (row.minutes <= 0) continue;
    int32_t from = row.start, to = row.end;
    if (day == first) from = std::max(from, Minutes(span.from));
    if (day == last) to = std::min(to, Minutes(span.to));
    if (from == row.start && to == row.end)
      sum += row.minutes;
    else if (to > from)
      sum += to - from;
  }
  return sum;
}

int32_t WalkWithDayQueries(database::TQ3Database& db, const Span& span) {
  return Walk(span, [&](int64_t day) {
    const auto rows = ReadDays(db, day, day);
    return rows.empty() ? DayRow{} : rows.begin()->second;
  });
}

int32_t Expected() {
  static const int32_t minutes = WalkWithDayQueries(The().Session(), Span{});
  return minutes;
}

void Check(benchmark::State& state, int32_t answer) {
  if (answer != Expected()) state.SkipWithError("the answer differs from the day-by-day walk");
}

void BM_YearMinutes_DayQueries(benchmark::State& state) {
  auto current = database::MakeCurrent(The().Session());
  int32_t answer = 0;
  for (auto _ : state) benchmark::DoNotOptimize(answer = WalkWithDayQueries(The().Session(), Span{}));
  Check(state, answer);
}
BENCHMARK(BM_YearMinutes_DayQueries)->Unit(benchmark::kMillisecond);

void BM_YearMinutes_OneQuery(benchmark::State& state) {
  auto current = database::MakeCurrent(The().Session());
  const Span span;
  int32_t answer = 0;
  for (auto _ : state) {
    const auto rows = ReadDays(The().Session(), static_cast<int64_t>(std::floor(span.from)),
                               static_cast<int64_t>(std::floor(span.to)));
    answer = Walk(span, [&](int64_t day) {
      const auto found = rows.find(day);
      return found == rows.end() ? DayRow{} : found->second;
    });
    benchmark::DoNotOptimize(answer);
  }
  Check(state, answer);
}
BENCHMARK(BM_YearMinutes_OneQuery)->Unit(benchmark::kMillisecond);

// The history is read once per call, as the resource reader does.
void BM_YearMinutes_CacheWarm(benchmark::State& state) {
  auto current = database::MakeCurrent(The().Session());
  bookings::TQ3DiaryCache& cache = bookings::SessionDiaryCache(The().Session());
  const Span span;
  int32_t answer = 0;
  for (auto _ : state) {
    const core::THistoryArray history = bookings::ReadDiaryGroupHistory(The().Session(), kResource);
    benchmark::DoNotOptimize(answer = cache.totalWorkingTime(span.from, span.to, history, false));
  }
  Check(state, answer);
}
BENCHMARK(BM_YearMinutes_CacheWarm)->Unit(benchmark::kMillisecond);

void BM_YearMinutes_CacheCold(benchmark::State& state) {
  auto current = database::MakeCurrent(The().Session());
  const Span span;
  int32_t answer = 0;
  for (auto _ : state) {
    bookings::TQ3DiaryCache cache(The().Session());
    const core::THistoryArray history = bookings::ReadDiaryGroupHistory(The().Session(), kResource);
    benchmark::DoNotOptimize(answer = cache.totalWorkingTime(span.from, span.to, history, false));
  }
  Check(state, answer);
}
BENCHMARK(BM_YearMinutes_CacheCold)->Unit(benchmark::kMillisecond);

// ---- the resource's diary day for every day of the year

constexpr int kYearDays = 365;

// The sum of working minutes and window starts of the working days of the
// year, by one query per day.
int64_t DayQueriesSum(database::TQ3Database& db) {
  const auto first = static_cast<int64_t>(std::floor(Span{}.from));
  int64_t sum = 0;
  for (int64_t day = first; day < first + kYearDays; ++day) {
    const auto rows = ReadDays(db, day, day);
    if (!rows.empty() && rows.begin()->second.minutes > 0)
      sum += rows.begin()->second.minutes + rows.begin()->second.start;
  }
  return sum;
}

int64_t ExpectedYearOfDays() {
  static const int64_t sum = DayQueriesSum(The().Session());
  return sum;
}

void BM_YearOfDays_DayQueries(benchmark::State& state) {
  auto current = database::MakeCurrent(The().Session());
  int64_t sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sum = DayQueriesSum(The().Session()));
  if (sum != ExpectedYearOfDays()) state.SkipWithError("the day-by-day reads differ");
  state.SetItemsProcessed(state.iterations() * kYearDays);
}
BENCHMARK(BM_YearOfDays_DayQueries)->Unit(benchmark::kMillisecond);

void BM_YearOfDays_CacheWarm(benchmark::State& state) {
  auto current = database::MakeCurrent(The().Session());
  bookings::TQ3DiaryCache& cache = bookings::SessionDiaryCache(The().Session());
  const auto first = static_cast<int64_t>(std::floor(Span{}.from));
  int64_t sum = 0;
  for (auto _ : state) {
    const core::THistoryArray history = bookings::ReadDiaryGroupHistory(The().Session(), kResource);
    sum = 0;
    for (int64_t day = first; day < first + kYearDays; ++day)
      if (const bookings::TQ3Day* found = cache.getDay(static_cast<core::TDateTime>(day), history))
        sum += found->fWorkingTime + (found->fWorkingTime > 0 ? found->fStartTime : 0);
    benchmark::DoNotOptimize(sum);
  }
  if (sum != ExpectedYearOfDays()) state.SkipWithError("the days differ from the day-by-day reads");
  state.SetItemsProcessed(state.iterations() * kYearDays);
}
BENCHMARK(BM_YearOfDays_CacheWarm)->Unit(benchmark::kMillisecond);

}  // namespace
