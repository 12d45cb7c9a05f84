#include "bookings/request/request_conflicts.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "bookings/diary/diary_cache.h"
#include "bookings/each_row.h"
#include "bookings/diary/resource_history.h"
#include "core/ini/ini_file.h"
#include "core/text/string_utils.h"
#include "database/session.h"
#include "domain/module/domain_helpers.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/expressions/invariant_text.h"

namespace kov::bookings {

namespace {

int64_t DayOf(core::TDateTime value) { return static_cast<int64_t>(std::floor(value)); }

std::string DayParam(int64_t day) {
  return "_PRM(" + sql::InvariantFloatText(static_cast<double>(day)) + ",f)";
}

bool TakesPart(const TConflictLine& line) {
  return !line.deleted && line.start != 0 && line.end != 0 && line.end >= line.start &&
         std::lround(line.time) > 0 && line.resId != 0 && line.jobId != 0;
}

// A live booking confirmed from a request ("C") or to be deleted by a
// ghosted one ("D"); a booking made without a request carries no ghost
// mark and is live as well. Ghost bookings ("G") are not.
bool CountsAsLive(const std::string& ghost) { return ghost.empty() || ghost == "C" || ghost == "D"; }

// What the other bookings put on each day: their split minutes and their
// loadings as whole numbers (kept as doubles: a loading may be beyond any
// whole 64-bit number, and must count as it is rather than wrap).
struct TDayLoad {
  int64_t minutes = 0;
  double loadings = 0;
};

// The other bookings' load on each day of [firstDay, lastDay] for the
// resource, leaving out the bookings in excluded.
std::map<int64_t, TDayLoad> OtherBookingsLoad(database::TQ3Database& session, int32_t resId,
                                              int64_t firstDay, int64_t lastDay,
                                              const std::set<int32_t>& excluded) {
  std::map<int32_t, double> loadings;
  EachRowWhere(session, "BKG",
               "BKG_RES_ID = _PRM(" + std::to_string(resId) + ",i) AND BKG_STATUS = _PRM('P',s) "
               "AND BKG_START < " + DayParam(lastDay + 1) + " AND BKG_END >= " + DayParam(firstDay),
               [&](schema::TQ3DataSet& row) {
                 const int32_t id = row.FieldByName("BKG_ID").AsInteger();
                 if (excluded.count(id) == 0 && CountsAsLive(row.FieldByName("BKG_GHOST").AsString()))
                   loadings[id] = row.FieldByName("BKG_LOADING").AsFloat();
               });
  std::map<int64_t, TDayLoad> days;
  if (loadings.empty()) return days;
  std::vector<int32_t> ids;
  for (const auto& [id, loading] : loadings) ids.push_back(id);
  EachRowWhere(session, "SBK",
          domain::IdListCondition("SBK_BKG_ID", ids) + " AND SBK_DATE >= " + DayParam(firstDay) +
              " AND SBK_DATE < " + DayParam(lastDay + 1),
          [&](schema::TQ3DataSet& row) {
            TDayLoad& day = days[DayOf(row.FieldByName("SBK_DATE").AsDateTime())];
            day.minutes += row.FieldByName("SBK_TIME").AsInteger();
            day.loadings += std::trunc(loadings[row.FieldByName("SBK_BKG_ID").AsInteger()]);
          });
  return days;
}

// The line's stored row cut into its days, or for a line not stored yet
// an unsaved row of its values (read, never written: the edit is
// cancelled).
ArrayOfSbkInfo LineDays(database::TQ3Database& session, const TConflictLine& line) {
  const bool stored = line.bkgId > 0;
  entity::TRowQuery rows(session, "BKG",
                         stored ? "BKG_ID = _PRM(" + std::to_string(line.bkgId) + ",i)"
                                : std::string("1 = 0"));
  schema::TQ3DataSet& row = rows.Open();
  ArrayOfSbkInfo days;
  try {
    if (!stored) {
      row.Append();
      const auto set = [&](const char* column, double value) {
        if (schema::TField* f = row.FindField(column)) f->SetAsFloat(value);
      };
      set("BKG_START", line.start);
      set("BKG_END", line.end);
      set("BKG_RES_ID", line.resId);
      set("BKG_JOB_ID", line.jobId);
      set("BKG_LOADING", line.loading);
      set("BKG_TIME", line.time);
      set("BKG_NON_WORK", line.nonWork ? 1 : 0);
      set("BKG_NON_DIARY", line.nonDiary ? 1 : 0);
      days = SessionSubBookingNoRatesCreator(session).constructSubBookings(row);
      row.Cancel();
    } else if (!row.Eof()) {
      row.Edit();
      days = SessionSubBookingNoRatesCreator(session).constructSubBookings(row);
      row.Cancel();
    }
  } catch (...) {
    if (row.State() != schema::dsBrowse) row.Cancel();
    rows.Close();
    throw;
  }
  rows.Close();
  return days;
}

double LineMax(database::TQ3Database& session, const TConflictLine& line,
               const std::set<int32_t>& excluded) {
  const ArrayOfSbkInfo own = LineDays(session, line);
  const int64_t firstDay = DayOf(line.start);
  const int64_t lastDay = DayOf(line.end);
  const std::map<int64_t, TDayLoad> others =
      OtherBookingsLoad(session, line.resId, firstDay, lastDay, excluded);
  const core::THistoryArray history = ReadDiaryGroupHistory(session, line.resId);
  TQ3DiaryCache& diary = SessionDiaryCache(session);
  double lineMax = 0;
  for (int64_t d = firstDay; d <= lastDay; ++d) {
    const core::TDateTime day = static_cast<core::TDateTime>(d);
    const TQ3Day* diaryDay = diary.getDay(day, history);
    const int32_t working = diaryDay == nullptr ? 0 : diaryDay->getWorkingTime(false);
    const auto other = others.find(d);
    double figure = 0;
    if (working > 0) {
      double load = getTimeForDay(own, day) * line.loading / 100.0;
      if (other != others.end()) load += static_cast<double>(other->second.minutes);
      figure = load / working * 100.0;
    } else {
      figure = std::trunc(line.loading);
      if (other != others.end()) figure += other->second.loadings;
    }
    if (figure > lineMax) lineMax = figure;
  }
  return std::trunc(lineMax);
}

}  // namespace

int32_t getTimeForDay(const ArrayOfSbkInfo& subBookings, core::TDateTime day) {
  const int64_t wanted = DayOf(day);
  for (const TSubbookingInfo& entry : subBookings)
    if (DayOf(entry.date) == wanted) return entry.time;
  return 0;
}

TRequestConflicts calcConflict(database::TQ3Database& session,
                               const std::vector<TConflictLine>& lines) {
  // The bookings the request's deletion lines remove do not count.
  std::set<int32_t> excluded;
  for (const TConflictLine& line : lines)
    if (line.deleted && line.originalId != 0) excluded.insert(line.originalId);
  TRequestConflicts result;
  for (const TConflictLine& line : lines) {
    const double lineMax = TakesPart(line) ? LineMax(session, line, excluded) : 0;
    result.maxAllocation.push_back(lineMax);
    if (lineMax > result.requestMax) result.requestMax = lineMax;
  }
  return result;
}

int32_t ReadAllocThreshold(database::TQ3Database& session) {
  const std::string text(core::Trim(session.GetCodeValue("ALC", "THRESHOLD", "100")));
  int32_t value = 0;
  return core::TextToInteger32(text, value) ? value : 100;
}

}  // namespace kov::bookings
