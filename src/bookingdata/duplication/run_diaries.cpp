#include "bookingdata/duplication/run_diaries.h"

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "bookings/diary/resource_history.h"
#include "entity/store/row_query.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookingdata {

namespace {

int64_t DayNumber(core::TDateTime AValue) { return static_cast<int64_t>(std::floor(AValue)); }

std::string IntegerParam(int64_t AValue) { return "_PRM(" + std::to_string(AValue) + ",i)"; }

}  // namespace

TRunResourceDiarys::TRunResourceDiarys(database::TQ3Database& ASession,
                                       domain::TResourceDiarys& AReader,
                                       core::TDateTime AFirstDay, core::TDateTime ALastDay)
    : session_(ASession),
      reader_(AReader),
      firstDay_(DayNumber(AFirstDay)),
      lastDay_(DayNumber(ALastDay)) {}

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
  // The reader's query for one day, over the whole span: the resource's
  // groups named apart from the day row (so the rows are found by their
  // key, group and date), then a group of the resource whose period holds
  // the day. The second test is the reader's "DGD_DGP_ID in (select
  // RSD_DGP_ID ...)" asked as "exists": the same rows (neither admits a
  // row without a group), but SQLite answers "in" over a list it fills
  // for every day row anew, and "exists" by looking up the resource's
  // periods.
  const std::string res = IntegerParam(AResID);
  entity::TRowQuery query(
      session_, "DGD",
      "DGD_DATE >= " + IntegerParam(firstDay_) + " and DGD_DATE < " + IntegerParam(lastDay_ + 1) +
          " and DGD_DGP_ID in (select RSD_DGP_ID from RSD where RSD_RES_ID = " + res +
          ") and exists (select 1 from RSD where RSD_RES_ID = " + res +
          " and RSD_DGP_ID = DGD_DGP_ID and RSD_START <= DGD_DATE and (RSD_END is null or "
          "RSD_END > DGD_DATE))");
  schema::TQ3DataSet& rows = query.Open();
  TDays days;
  std::set<int64_t> twice;
  std::map<int64_t, int32_t> kinds;  // day number -> its day kind (DDY_ID)
  if (!rows.Eof()) {
    // Each column found once for the rows, not once a row.
    schema::TField& date = rows.FieldByName("DGD_DATE");
    schema::TField& start = rows.FieldByName("DGD_START");
    schema::TField& end = rows.FieldByName("DGD_END");
    schema::TField& minutes = rows.FieldByName("DGD_WORK_MINUTES");
    schema::TField& kind = rows.FieldByName("DGD_DDY_ID");
    for (; !rows.Eof(); rows.Next()) {
      const int64_t number = DayNumber(date.AsDateTime());
      domain::TQ3Day day;
      day.fStartTime = start.AsInteger();
      day.fEndTime = end.AsInteger();
      day.fWorkingTime = minutes.AsInteger();
      if (!days.emplace(number, day).second) twice.insert(number);
      kinds[number] = kind.AsInteger();
    }
  }
  query.Close();
  // Which of two rows the reader would take is the database's choice.
  for (int64_t number : twice) {
    days.erase(number);
    kinds.erase(number);
  }
  std::set<int32_t> wanted;
  for (const auto& [number, kind] : kinds)
    if (kind > 0) wanted.insert(kind);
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
  for (const auto& [number, kind] : kinds)
    if (const auto found = emergency.find(kind); found != emergency.end())
      days[number].FemergencyTime = found->second;
  return days;
}

}  // namespace kov::bookingdata
