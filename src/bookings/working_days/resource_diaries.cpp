#include "bookings/working_days/resource_diaries.h"

#include <cmath>
#include <memory>
#include <string>

#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "core/time/date_time.h"
#include "entity/contract/entity_errors.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

TServerResourceDiarys::TServerResourceDiarys(database::TQ3Database& session,
                                             const std::string& resourceTable)
    : session_(session) {
  if (resourceTable != "RES")
    throw entity::EEntityError("The diaries name resources of table RES, not " + resourceTable);
}

std::string TServerResourceDiarys::MissingDayText(int32_t resId, int64_t day) {
  const std::string date = core::DateTimeToText(static_cast<core::TDateTime>(day));
  entity::TRowQuery groups(session_, "RSD",
                           "RSD_RES_ID = _PRM(" + std::to_string(resId) +
                               ",i) and RSD_START < _PRM(" + std::to_string(day + 1) +
                               ",i) and (RSD_END is null or RSD_END > _PRM(" +
                               std::to_string(day) + ",i))");
  schema::TQ3DataSet& group = groups.Open();
  const std::string why =
      group.Eof() ? "the resource has no diary group then"
                  : "its diary group " + std::to_string(group.FieldByName("RSD_DGP_ID").AsInteger()) +
                        " has no working day generated for that date";
  groups.Close();
  return "No working day is stored for resource " + std::to_string(resId) + " on " + date +
         ": " + why;
}

domain::TQ3Day TServerResourceDiarys::getDay(int32_t resId, core::TDateTime day) {
  // Days are stored as whole day numbers; the range keeps a stored time of
  // day from hiding the row.
  const auto first = static_cast<int64_t>(std::floor(day));
  const std::string from = std::to_string(first);
  const std::string to = std::to_string(first + 1);
  const std::string res = std::to_string(resId);
  // The first test names the resource's groups without reference to the
  // day row, so the database looks the rows up by their key (group, date)
  // instead of reading every day of every group; the second picks the
  // group whose period holds the day.
  entity::TRowQuery days(
      session_, "DGD",
      "DGD_DATE >= _PRM(" + from + ",i) and DGD_DATE < _PRM(" + to +
          ",i) and DGD_DGP_ID in (select RSD_DGP_ID from RSD where RSD_RES_ID = _PRM(" + res +
          ",i)) and DGD_DGP_ID in (select RSD_DGP_ID from RSD where RSD_RES_ID = _PRM(" + res +
          ",i) and RSD_START <= DGD_DATE and (RSD_END is null or RSD_END > DGD_DATE))");
  schema::TQ3DataSet& row = days.Open();
  domain::TQ3Day result;
  int32_t kind = 0;
  const bool found = !row.Eof();
  if (found) {
    result.fStartTime = row.FieldByName("DGD_START").AsInteger();
    result.fEndTime = row.FieldByName("DGD_END").AsInteger();
    result.fWorkingTime = row.FieldByName("DGD_WORK_MINUTES").AsInteger();
    kind = row.FieldByName("DGD_DDY_ID").AsInteger();
  }
  days.Close();
  // A missing day is not a day without work: the diary days are generated
  // for a span of dates, and a date outside it (or a resource without a
  // diary group then) would otherwise read as a day off.
  if (!found) throw EWorkingDayMissing(MissingDayText(resId, first));
  if (kind > 0) {
    entity::TRowQuery kinds(session_, "DDY", "DDY_ID = _PRM(" + std::to_string(kind) + ",i)");
    schema::TQ3DataSet& kindRow = kinds.Open();
    if (!kindRow.Eof()) result.FemergencyTime = kindRow.FieldByName("DDY_EMG_MINS").AsInteger();
    kinds.Close();
  }
  return result;
}

int32_t TServerResourceDiarys::totalWorkingTime(int32_t resId, core::TDateTime d1,
                                                core::TDateTime d2, bool useEmergency) {
  const core::THistoryArray history = ReadDiaryGroupHistory(session_, resId);
  return SessionDiaryCache(session_).totalWorkingTime(d1, d2, history, useEmergency);
}

void RegisterResourceDiaries() {
  RegisterDiaryCache();
  domain::SetResourceDiarysFactory(
      [](database::TQ3Database& session, const std::string& resourceTable) {
        return std::make_unique<TServerResourceDiarys>(session, resourceTable);
      });
}

}  // namespace kov::bookings
