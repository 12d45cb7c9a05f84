#include "bookingdata/duplication/run_diaries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bookings/diary/resource_history.h"
#include "entity/store/row_query.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookingdata {

namespace {

using TDaySpans = std::vector<std::pair<int64_t, int64_t>>;

int64_t DayNumber(core::TDateTime AValue) { return static_cast<int64_t>(std::floor(AValue)); }

std::string IntegerParam(int64_t AValue) { return "_PRM(" + std::to_string(AValue) + ",i)"; }

// The most days one read names in a list. Past it, or where the days fill
// more than half of the span from the first to the last, the read takes
// every day of the span instead: one range costs the database less than a
// long list, and a day read that the run does not ask about costs only its
// row.
constexpr int64_t kMostListedDays = 4000;

// The spans in day order, overlapping and adjacent ones joined.
TDaySpans Joined(TDaySpans ASpans) {
  std::sort(ASpans.begin(), ASpans.end());
  TDaySpans joined;
  for (const auto& [first, last] : ASpans) {
    if (!joined.empty() && first <= joined.back().second + 1)
      joined.back().second = std::max(joined.back().second, last);
    else
      joined.emplace_back(first, last);
  }
  return joined;
}

// The test of a DGD row's day against the listed days, or none where the
// range of the spans is read whole. A row's day is its date's whole part,
// as the range reads it (a stored time of day must not hide a row, or a
// second row of the day would go unseen); for days from 0 on that is the
// integer part.
std::string ListedDaysTest(const TDaySpans& ASpans) {
  const int64_t first = ASpans.front().first;
  const int64_t spanned = ASpans.back().second - first + 1;
  int64_t listed = 0;
  for (const auto& [from, to] : ASpans) listed += to - from + 1;
  if (first < 0 || listed > kMostListedDays || listed * 2 > spanned) return {};
  std::string days;
  for (const auto& [from, to] : ASpans)
    for (int64_t day = from; day <= to; ++day)
      days += (days.empty() ? "" : ",") + std::to_string(day);
  // The days are the run's own numbers, written as literals: a list of
  // parameters would cost SQLite a search of the statement's parameters
  // for each one as it compiles the statement.
  return " and CAST(DGD_DATE AS INTEGER) in (" + days + ")";
}

}  // namespace

// What the queries of one resource found: each day's row, the days found
// more than once, and each day's day kind (DDY_ID).
struct TRunResourceDiarys::TRead {
  TDays Days;
  std::set<int64_t> Twice;
  std::map<int64_t, int32_t> Kinds;
};

TRunResourceDiarys::TRunResourceDiarys(database::TQ3Database& ASession,
                                       domain::TResourceDiarys& AReader,
                                       core::TDateTime AFirstDay, core::TDateTime ALastDay)
    : TRunResourceDiarys(ASession, AReader, std::vector<TRunDays>{{AFirstDay, ALastDay}}, 0) {}

TRunResourceDiarys::TRunResourceDiarys(database::TQ3Database& ASession,
                                       domain::TResourceDiarys& AReader,
                                       const std::vector<TRunDays>& ACopies, int32_t AMoveOn)
    : session_(ASession), reader_(AReader), moveOn_(std::max(AMoveOn, 0)) {
  for (const TRunDays& copy : ACopies) {
    const int64_t first = DayNumber(copy.First);
    const int64_t last = DayNumber(copy.Last);
    // A copy that ends before it starts has no day to read.
    if (last < first) continue;
    copies_.emplace_back(first, last);
    const bool none = lastDay_ < firstDay_;
    firstDay_ = none ? first : std::min(firstDay_, first);
    lastDay_ = none ? last + moveOn_ : std::max(lastDay_, last + moveOn_);
  }
}

domain::TQ3Day TRunResourceDiarys::getDay(int32_t resId, core::TDateTime day) {
  const int64_t number = DayNumber(day);
  if (number >= firstDay_ && number <= lastDay_) {
    const TDays& days = DaysOf(resId);
    if (const auto found = days.find(number); found != days.end()) return found->second;
  }
  return reader_.getDay(resId, day);
}

core::THistoryArray TRunResourceDiarys::DiaryHistory(int32_t AResID) {
  auto found = histories_.find(AResID);
  if (found == histories_.end())
    found = histories_.emplace(AResID, bookings::ReadDiaryGroupHistory(session_, AResID)).first;
  return found->second;
}

const TRunResourceDiarys::TDays& TRunResourceDiarys::DaysOf(int32_t AResID) {
  auto found = days_.find(AResID);
  if (found == days_.end()) found = days_.emplace(AResID, ReadDays(AResID)).first;
  return found->second;
}

TRunResourceDiarys::TDays TRunResourceDiarys::ReadDays(int32_t AResID) {
  TRead read;
  ReadListed(AResID, Joined(copies_), read);
  if (moveOn_ > 0) {
    // The days after each copy with a day that has no working time (or no
    // row): the writer may move such a copy on to them.
    TDaySpans after;
    for (const auto& [first, last] : copies_) {
      bool dayOff = false;
      for (int64_t day = first; day <= last && !dayOff; ++day) {
        const auto found = read.Days.find(day);
        dayOff = found == read.Days.end() || found->second.fWorkingTime <= 0;
      }
      if (dayOff) after.emplace_back(last + 1, last + moveOn_);
    }
    if (!after.empty()) ReadListed(AResID, Joined(std::move(after)), read);
  }
  // Which of two rows the reader would take is the database's choice.
  for (int64_t number : read.Twice) {
    read.Days.erase(number);
    read.Kinds.erase(number);
  }
  std::set<int32_t> wanted;
  for (const auto& [number, kind] : read.Kinds)
    if (kind > 0) wanted.insert(kind);
  if (wanted.empty()) return std::move(read.Days);
  std::string ids;
  for (int32_t kind : wanted) ids += (ids.empty() ? "" : ",") + std::to_string(kind);
  entity::TRowQuery kindQuery(session_, "DDY", "DDY_ID in (" + ids + ")");
  schema::TQ3DataSet& kindRows = kindQuery.Open();
  std::map<int32_t, int32_t> emergency;  // DDY_ID -> its emergency minutes
  for (; !kindRows.Eof(); kindRows.Next())
    emergency.emplace(kindRows.FieldByName("DDY_ID").AsInteger(),
                      kindRows.FieldByName("DDY_EMG_MINS").AsInteger());
  kindQuery.Close();
  for (const auto& [number, kind] : read.Kinds)
    if (const auto found = emergency.find(kind); found != emergency.end())
      read.Days[number].FemergencyTime = found->second;
  return std::move(read.Days);
}

void TRunResourceDiarys::ReadListed(int32_t AResID, const TDaySpans& ASpans, TRead& ARead) {
  if (ASpans.empty()) return;
  // The reader's query for one day, over the spans' days: the resource's
  // groups named apart from the day row (so the rows are found by their
  // key, group and date), then a group of the resource whose period holds
  // the day. The second test is the reader's "DGD_DGP_ID in (select
  // RSD_DGP_ID ...)" asked as "exists": the same rows (neither admits a
  // row without a group), but SQLite answers "in" over a list it fills
  // for every day row anew, and "exists" by looking up the resource's
  // periods. The listed days are tested first, so that the periods are
  // looked up only for the days asked about.
  const std::string res = IntegerParam(AResID);
  entity::TRowQuery query(
      session_, "DGD",
      "DGD_DATE >= " + IntegerParam(ASpans.front().first) + " and DGD_DATE < " +
          IntegerParam(ASpans.back().second + 1) + ListedDaysTest(ASpans) +
          " and DGD_DGP_ID in (select RSD_DGP_ID from RSD where RSD_RES_ID = " + res +
          ") and exists (select 1 from RSD where RSD_RES_ID = " + res +
          " and RSD_DGP_ID = DGD_DGP_ID and RSD_START <= DGD_DATE and (RSD_END is null or "
          "RSD_END > DGD_DATE))");
  schema::TQ3DataSet& rows = query.Open();
  TRead found;
  if (!rows.Eof()) {
    // Each column found once for the rows, not once a row.
    schema::TField& date = rows.FieldByName("DGD_DATE");
    schema::TField& start = rows.FieldByName("DGD_START");
    schema::TField& end = rows.FieldByName("DGD_END");
    schema::TField& minutes = rows.FieldByName("DGD_WORK_MINUTES");
    schema::TField& kind = rows.FieldByName("DGD_DDY_ID");
    for (; !rows.Eof(); rows.Next()) {
      const int64_t number = DayNumber(date.AsDateTime());
      // A day an earlier query of the resource found is that query's: it
      // read all of the day's rows (a day found twice stays in Days until
      // the reads end).
      if (ARead.Days.contains(number)) continue;
      domain::TQ3Day day;
      day.fStartTime = start.AsInteger();
      day.fEndTime = end.AsInteger();
      day.fWorkingTime = minutes.AsInteger();
      if (!found.Days.emplace(number, day).second) found.Twice.insert(number);
      found.Kinds[number] = kind.AsInteger();
    }
  }
  query.Close();
  ARead.Days.merge(found.Days);
  ARead.Twice.merge(found.Twice);
  ARead.Kinds.merge(found.Kinds);
}

}  // namespace kov::bookingdata
