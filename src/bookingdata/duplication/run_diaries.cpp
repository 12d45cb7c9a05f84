#include "bookingdata/duplication/run_diaries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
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

// The longest repeat of days a read tests by its days' place in the repeat
// instead of by a list: four weeks, which holds weekly and fortnightly
// runs on any of a week's days.
constexpr int64_t kLongestRepeat = 28;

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

// Whether the day is in one of the joined spans.
bool Listed(const TDaySpans& ASpans, int64_t ADay) {
  const auto after = std::upper_bound(
      ASpans.begin(), ASpans.end(), ADay,
      [](int64_t day, const std::pair<int64_t, int64_t>& span) { return day < span.first; });
  return after != ASpans.begin() && ADay <= std::prev(after)->second;
}

// The days of the joined spans as a repeat: a length of days and the
// places in it (counted from the first day) of the days listed, such that
// a day of the span from the first to the last is listed exactly when its
// place is one of them; none when no repeat of at most kLongestRepeat days
// gives the list. The first day is listed, so a repeat of n days lists
// the day n days after it too, which leaves few lengths to try.
std::optional<std::pair<int64_t, std::vector<int64_t>>> Repeat(const TDaySpans& ASpans,
                                                              int64_t AListed) {
  const int64_t first = ASpans.front().first;
  const int64_t last = ASpans.back().second;
  for (int64_t length = 2; length <= kLongestRepeat && first + length <= last; ++length) {
    if (!Listed(ASpans, first + length)) continue;
    std::vector<bool> places(static_cast<size_t>(length), false);
    for (const auto& [from, to] : ASpans)
      for (int64_t day = from; day <= std::min(to, from + length - 1); ++day)
        places[static_cast<size_t>((day - first) % length)] = true;
    // Every listed day is at one of the places; the list is the repeat
    // when the span holds no more days at those places than are listed.
    int64_t atPlaces = 0;
    std::vector<int64_t> chosen;
    for (int64_t place = 0; place < length; ++place)
      if (places[static_cast<size_t>(place)]) {
        chosen.push_back(place);
        atPlaces += (last - first - place) / length + 1;
      }
    if (atPlaces == AListed) return std::make_pair(length, std::move(chosen));
  }
  return std::nullopt;
}

// The test of a DGD row's day against the listed days, or none where the
// range of the spans is read whole. A row's day is its date's whole part,
// as the range reads it (a stored time of day must not hide a row, or a
// second row of the day would go unseen); for days from 0 on that is the
// integer part. Days that repeat (a weekly run's) are tested by their
// place in the repeat, which SQLite reckons for a row for less than it
// looks the day up in a list, and compiles without a literal per day:
// SQLite's % takes the integer part of a number, so a day of the span is
// at a place when its day number's remainder is that of the place's day.
std::string ListedDaysTest(const TDaySpans& ASpans) {
  const int64_t first = ASpans.front().first;
  const int64_t spanned = ASpans.back().second - first + 1;
  int64_t listed = 0;
  for (const auto& [from, to] : ASpans) listed += to - from + 1;
  if (first < 0 || listed > kMostListedDays || listed * 2 > spanned) return {};
  if (const auto repeat = Repeat(ASpans, listed)) {
    const auto& [length, places] = *repeat;
    std::set<int64_t> remainders;
    for (int64_t place : places) remainders.insert((first + place) % length);
    std::string list;
    for (int64_t remainder : remainders)
      list += (list.empty() ? "" : ",") + std::to_string(remainder);
    return " and DGD_DATE % " + std::to_string(length) +
           (remainders.size() == 1 ? " = " + list : " in (" + list + ")");
  }
  std::string days;
  for (const auto& [from, to] : ASpans)
    for (int64_t number = from; number <= to; ++number)
      days += (days.empty() ? "" : ",") + std::to_string(number);
  // The days are the run's own numbers, written as literals: a list of
  // parameters would cost SQLite a search of the statement's parameters
  // for each one as it compiles the statement.
  return " and CAST(DGD_DATE AS INTEGER) in (" + days + ")";
}

}  // namespace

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
    if (const auto found = days.find(number); found != days.end()) return found->second.Day;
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
  const TDaySpans spans = Joined(copies_);
  TDays days;
  size_t listed = 0;
  for (const auto& [first, last] : spans) listed += static_cast<size_t>(last - first + 1);
  days.reserve(listed);
  ReadListed(AResID, spans, 1, days);
  if (moveOn_ > 0) {
    // The days after each copy with a day that has no working time (or no
    // row): the writer may move such a copy on to them.
    TDaySpans after;
    for (const auto& [first, last] : copies_) {
      bool dayOff = false;
      for (int64_t day = first; day <= last && !dayOff; ++day) {
        const auto found = days.find(day);
        dayOff = found == days.end() || found->second.Day.fWorkingTime <= 0;
      }
      if (dayOff) after.emplace_back(last + 1, last + moveOn_);
    }
    if (!after.empty()) ReadListed(AResID, Joined(std::move(after)), 2, days);
  }
  // Which of two rows the reader would take is the database's choice.
  std::erase_if(days, [](const auto& day) { return day.second.Twice; });
  std::set<int32_t> wanted;
  for (const auto& [number, day] : days)
    if (day.Kind > 0) wanted.insert(day.Kind);
  if (wanted.empty()) return days;
  std::string ids;
  for (int32_t kind : wanted) ids += (ids.empty() ? "" : ",") + std::to_string(kind);
  entity::TRowQuery kindQuery(session_, "DDY", "DDY_ID in (" + ids + ")");
  schema::TQ3DataSet& kindRows = kindQuery.Open();
  std::map<int32_t, int32_t> emergency;  // DDY_ID -> its emergency minutes
  for (; !kindRows.Eof(); kindRows.Next())
    emergency.emplace(kindRows.FieldByName("DDY_ID").AsInteger(),
                      kindRows.FieldByName("DDY_EMG_MINS").AsInteger());
  kindQuery.Close();
  for (auto& [number, day] : days)
    if (const auto found = emergency.find(day.Kind); found != emergency.end())
      day.Day.FemergencyTime = found->second;
  return days;
}

void TRunResourceDiarys::ReadListed(int32_t AResID, const TDaySpans& ASpans, int32_t ARead,
                                    TDays& ADays) {
  if (ASpans.empty()) return;
  // The reader's query for one day, over the spans' days: the resource's
  // groups named apart from the day row (so the rows are found by their
  // key, group and date), then a group of the resource whose period holds
  // the day. The second test is the reader's "DGD_DGP_ID in (select
  // RSD_DGP_ID ...)" asked as "exists": the same rows (neither admits a
  // row without a group), but SQLite answers "in" over a list it fills
  // for every day row anew, and "exists" by looking up the resource's
  // periods. The listed days are tested first, so that the periods are
  // looked up only for the days asked about; the resource's periods are
  // read once for the query (materialized), so that a day row looks them
  // up in a small table of their own instead of in RSD through its index.
  const std::string res = IntegerParam(AResID);
  entity::TRowQuery query(
      session_, "DGD",
      "DGD_DATE >= " + IntegerParam(ASpans.front().first) + " and DGD_DATE < " +
          IntegerParam(ASpans.back().second + 1) + ListedDaysTest(ASpans) +
          " and DGD_DGP_ID in (select RSD_DGP_ID from RSD where RSD_RES_ID = " + res +
          ") and exists (with RES_PERIODS as materialized (select RSD_DGP_ID, RSD_START, "
          "RSD_END from RSD where RSD_RES_ID = " + res +
          ") select 1 from RES_PERIODS where RSD_DGP_ID = DGD_DGP_ID and RSD_START <= DGD_DATE "
          "and (RSD_END is null or RSD_END > DGD_DATE))");
  schema::TQ3DataSet& rows = query.Open();
  if (!rows.Eof()) {
    // Each column found once for the rows, not once a row.
    schema::TField& date = rows.FieldByName("DGD_DATE");
    schema::TField& start = rows.FieldByName("DGD_START");
    schema::TField& end = rows.FieldByName("DGD_END");
    schema::TField& minutes = rows.FieldByName("DGD_WORK_MINUTES");
    schema::TField& kind = rows.FieldByName("DGD_DDY_ID");
    for (; !rows.Eof(); rows.Next()) {
      const auto [held, added] = ADays.try_emplace(DayNumber(date.AsDateTime()));
      TReadDay& day = held->second;
      // A day an earlier read of the resource found is that read's: it
      // read all of the day's rows. A second row of this read's day makes
      // the day the reader's to answer; the first row's values stand
      // until the reads end.
      if (!added) {
        if (day.Read == ARead) day.Twice = true;
        continue;
      }
      day.Read = ARead;
      day.Day.fStartTime = start.AsInteger();
      day.Day.fEndTime = end.AsInteger();
      day.Day.fWorkingTime = minutes.AsInteger();
      day.Kind = kind.AsInteger();
    }
  }
  query.Close();
}

}  // namespace kov::bookingdata
