/*
 * Evaluates calculated fields of a booking to find its maximum loading and whether it can be
 * auto-fitted, and to work out the two parts of a split booking. Both classes name the fields they
 * want and hand the evaluator a callback that supplies the booking's column values: one reads a
 * dataset given by the caller, the other a copy of the stored row. The splitter takes the dates of
 * the parts from the evaluated fields, then shares out the booked minutes, using the session's
 * diary cache when the parts are not all on one day.
 */
#include "bookings/loading/max_loading.h"

#include <cmath>
#include <map>
#include <string>

#include "appclient/data/calc_field_eval.h"
#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "bookings/diary/diary_model.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "entity/store/row_query.h"
#include "gateway/records/booking_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

namespace {

// Half of the minutes, rounded to the nearest whole minute with halves
// going to the even neighbour (7 gives 4, 5 gives 2).
int32_t HalfToEven(double minutes) { return static_cast<int32_t>(std::nearbyint(minutes)); }

}  // namespace

bool UseAutoFit(database::TQ3Database& database) {
  return database.FieldExists("BKG", "IsAutoFittable");
}

TKovMaxLoadingCalc::TKovMaxLoadingCalc(database::TQ3Database& database,
                                       const gateway::TBookingData& booking,
                                       schema::TQ3DataSet* ds, int32_t defaultLoading)
    : FDatabase(database), FBooking(booking), FDS(ds), FDefaultLoading(defaultLoading) {}

// Evaluates afresh on each call, which also refreshes the auto-fit flag.
double TKovMaxLoadingCalc::GetMaxLoading() {
  EvaluateLoadingCF();
  return FMaxLoading;
}

// The id comes from the booking itself, so it is answered even without a dataset. Other columns
// come from the dataset's current row, and an unknown column or no dataset gives an empty value.
core::Variant TKovMaxLoadingCalc::GetFieldValueForEval(const std::string& field, int32_t) const {
  if (field == "BKG_ID") return core::Variant(FBooking.getID());
  schema::TField* column = FDS != nullptr ? FDS->FindField(field) : nullptr;
  return column != nullptr ? column->AsVariant() : core::Variant();
}

void TKovMaxLoadingCalc::EvaluateLoadingCF() {
  FMaxLoading = 0;
  const bool autoFit = UseAutoFit(FDatabase);
  appclient::TEditRecordCalcFieldEval eval(FDatabase, "BKG");
  eval.AddCFField("IntEvBkgConflict");
  eval.AddCFField("IntEvMultiCnflct");
  if (autoFit) eval.AddCFField("IsAutoFittable");
  eval.RunEvaluations(FBooking.getID(), [this](const std::string& field, int32_t bkgId) {
    return GetFieldValueForEval(field, bkgId);
  });
  // Both fields must have a value for the loading to be taken; the first is only tested for null
  // and the second supplies the number. Otherwise the loading stays at the 0 set above.
  if (!eval.GetValue("IntEvBkgConflict").IsNull() && !eval.GetValue("IntEvMultiCnflct").IsNull())
    FMaxLoading = eval.getDoubleValue("IntEvMultiCnflct");
  // Without the column the flag is "N". With the column but a null result, the flag keeps the
  // value it had before this call.
  if (!autoFit) {
    FIsAutoFittable = "N";
  } else if (!eval.GetValue("IsAutoFittable").IsNull()) {
    FIsAutoFittable = eval.getStringValue("IsAutoFittable");
  }
}

// The booking's stored row, by column name in upper case.
struct TKovBookingSplitter::Row {
  // Keys are stored in upper case and GetFieldValueForEval converts the name it looks up, so the
  // case used by a calculated field does not matter.
  std::map<std::string, core::Variant> values;
};

TKovBookingSplitter::TKovBookingSplitter(database::TQ3Database& database, int32_t bkgId)
    : FDatabase(database), FBkgId(bkgId) {}

// Defined here because Row is complete only in this file, and the owning pointer needs the
// complete type to delete it.
TKovBookingSplitter::~TKovBookingSplitter() = default;

core::Variant TKovBookingSplitter::GetFieldValueForEval(const std::string& field, int32_t) const {
  if (FRow == nullptr) return {};
  const auto found = FRow->values.find(core::UpperAscii(field));
  return found != FRow->values.end() ? found->second : core::Variant();
}

// The row must be copied before the evaluation, whose callback answers from FRow. A repeated call
// starts again with a new row and cleared parts.
void TKovBookingSplitter::SplitBooking() {
  FRow = std::make_unique<Row>();
  bool found = false;
  {
    entity::TRowQuery query(FDatabase, "BKG", "BKG_ID = " + std::to_string(FBkgId));
    schema::TQ3DataSet& ds = query.Open();
    if (!ds.Eof()) {
      found = true;
      for (int32_t i = 0; i < ds.FieldCount(); ++i) {
        schema::TField& f = ds.Fields(i);
        FRow->values[core::UpperAscii(f.FieldName())] = f.AsVariant();
      }
    }
    query.Close();
  }
  FBkgFirst = {};
  FBkgSecond = {};
  int32_t time = 0;
  if (found) {
    time = FRow->values["BKG_TIME"].IsNull() ? 0 : FRow->values["BKG_TIME"].AsInteger();
    const bool nonDiary = !FRow->values["BKG_NON_DIARY"].IsNull() &&
                          FRow->values["BKG_NON_DIARY"].AsInteger() == 1;
    FBkgFirst.Time = FBkgSecond.Time = time;
    FBkgFirst.NonDiary = FBkgSecond.NonDiary = nonDiary;
  }
  appclient::TEditRecordCalcFieldEval eval(FDatabase, "BKG");
  for (const char* name : {"SplitStartFirst", "SplitEndFirst", "SplitStartSecond", "SplitEndSecond"})
    eval.AddCFField(name);
  eval.RunEvaluations(FBkgId, [this](const std::string& field, int32_t bkgId) {
    return GetFieldValueForEval(field, bkgId);
  });
  FBkgFirst.StartDate = eval.getDoubleValue("SplitStartFirst");
  FBkgFirst.EndDate = eval.getDoubleValue("SplitEndFirst");
  FBkgSecond.StartDate = eval.getDoubleValue("SplitStartSecond");
  FBkgSecond.EndDate = eval.getDoubleValue("SplitEndSecond");
  // All four dates must fall on the same calendar day; two parts that each fit within a day, but
  // on different days, do not qualify.
  const bool oneDay = WholeDay(FBkgFirst.StartDate) == WholeDay(FBkgFirst.EndDate) &&
                      WholeDay(FBkgSecond.StartDate) == WholeDay(FBkgSecond.EndDate) &&
                      WholeDay(FBkgFirst.StartDate) == WholeDay(FBkgSecond.StartDate);
  if (oneDay) {
    FBkgFirst.NonDiary = FBkgSecond.NonDiary = true;
    // Both parts get the same rounded half, so 90 booked minutes become 45 and 45, and no diary is
    // consulted.
    FBkgFirst.Time = FBkgSecond.Time = HalfToEven(time / 2.0);
    return;
  }
  // Without a stored row there are no minutes to share out, but the parts keep the dates evaluated
  // above.
  if (!found) return;
  // Halves on different days: each takes its share of the booked minutes,
  // so that the two together book what the booking booked.
  const core::THistoryArray history = ReadDiaryGroupHistory(
      FDatabase, FRow->values["BKG_RES_ID"].IsNull() ? 0 : FRow->values["BKG_RES_ID"].AsInteger());
  const bool emergency = !FRow->values["BKG_NON_WORK"].IsNull() &&
                         FRow->values["BKG_NON_WORK"].AsInteger() == 1;
  TQ3DiaryCache& diary = SessionDiaryCache(FDatabase);
  // These are the working minutes in each part's span, used only as weights for sharing out the
  // booked time.
  const double left =
      history.empty() ? 0
                      : diary.totalWorkingTime(FBkgFirst.StartDate, FBkgFirst.EndDate, history, emergency);
  const double right = history.empty() ? 0
                                       : diary.totalWorkingTime(FBkgSecond.StartDate,
                                                                FBkgSecond.EndDate, history, emergency);
  // With 300 booked minutes and weights 450 and 150, the first part gets 300 * 450 / 600 = 225. If
  // either weight is 0 the time is halved instead, which also avoids dividing by zero when both
  // are.
  FBkgFirst.Time = left > 0 && right > 0 ? HalfToEven(time * left / (left + right))
                                         : HalfToEven(time / 2.0);
  // Taken as the remainder rather than rounded separately, so the sum stays exact: 7 minutes
  // halved give 4 and 3.
  FBkgSecond.Time = time - FBkgFirst.Time;
}

}  // namespace kov::bookings
