// Default booking times and the hours and loading of a booking.

#include "bookingdata/working_time/booking_times.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "bookingdata/working_time/booking_row.h"
#include "bookings/updater/booking_updater.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/security_violation.h"

namespace kov::bookingdata {

namespace {

// The name for error messages: the schema's description, or the column name when there is no field
// info or the description is empty.
std::string FieldDescription(schema::TField& AField) {
  if (schema::TFieldInfo* info = AField.Info()) {
    std::string description = info->GetFieldDescription();
    if (!description.empty()) return description;
  }
  return AField.FieldName();
}

// Sets one column, turning a failure into the message that names it.
void SetColumn(schema::TQ3DataSet& ARow, const char* AName,
               const std::function<void(schema::TField&)>& ASet) {
  // Looked up outside the try, so a missing column keeps its own error instead of being reported
  // as one that cannot be set.
  schema::TField& field = ARow.FieldByName(AName);
  try {
    // The security handler must stay ahead of the general one, or a rights problem would lose its
    // type and its message.
    ASet(field);
  } catch (const schema::ETableSecurityViolation&) {
    throw schema::ETableSecurityViolation("Because of security restrictions, " +
                                          FieldDescription(field) + " cannot be set.");
  } catch (const Exception&) {
    throw Exception(FieldDescription(field) + " cannot be set");
  }
}

// The whole part of a date-time is the day: 45000.375 and 45000.75 both floor to 45000, while
// 45001.0 is already the next day.
bool SameDay(core::TDateTime A, core::TDateTime B) { return std::floor(A) == std::floor(B); }

}  // namespace

void GetBkgTimes(gateway::TGetDbData& AGateway, core::TDateTime& AStart, core::TDateTime& AEnd,
                 int32_t AResID, bool ABookNonWork) {
  std::unique_ptr<bookings::TKovBookingUpdater> updater = MakeGatewayBookingUpdater(AGateway);
  // An id of 0 or less stands for the gateway user's own resource.
  const int32_t resource = AResID <= 0 ? AGateway.GetResID() : AResID;
  updater->GetBkgTimes(AStart, AEnd, resource, ABookNonWork);
}

void GetBkgTimeVals(gateway::TGetDbData& AGateway, double& ALoading, int32_t& ATime,
                    int32_t AResId, core::TDateTime AStart, core::TDateTime AEnd,
                    int32_t AFullDayInd, int32_t ANonDiary, int32_t ABookNonWork,
                    int32_t AUseFixedTime, bool AUpdateTimeLoadingOnly) {
  // Without a resource both values come back as given; the times placed
  // by the diary would be used for nothing.
  if (AResId <= 0) return;
  std::unique_ptr<bookings::TKovBookingUpdater> updater = MakeGatewayBookingUpdater(AGateway);
  // Start and end are this function's own copies too, so the times the writer places go into the
  // row but not back to the caller.
  int32_t nonDiary = ANonDiary;
  // A booking marked non-diary skips both calls and keeps the start and end it was given.
  if (ANonDiary == 0) {
    if (SameDay(AStart, AEnd))
      updater->GetBookingDates(AStart, AEnd, nonDiary, AResId, ABookNonWork, AFullDayInd);
    else
      updater->GetBkgTimes(AStart, AEnd, AResId, ABookNonWork == 1);
  }
  // The row only carries the values for the calculated fields: it is
  // never posted.
  TNewBookingRow newRow(AGateway);
  schema::TQ3DataSet& row = newRow.Row();
  const double loading = ALoading;
  const int32_t time = ATime;
  // All the inputs must be in the row before EvaluateBookingFields runs, as it works from the row.
  // SetColumn makes a refused column raise an error that names it.
  SetColumn(row, "BKG_RES_ID", [&](schema::TField& f) { f.SetAsInteger(AResId); });
  SetColumn(row, "BKG_START", [&](schema::TField& f) { f.SetAsDateTime(AStart); });
  SetColumn(row, "BKG_END", [&](schema::TField& f) { f.SetAsDateTime(AEnd); });
  SetColumn(row, "BKG_LOADING", [&](schema::TField& f) { f.SetAsFloat(loading); });
  SetColumn(row, "BKG_TIME", [&](schema::TField& f) { f.SetAsInteger(time); });
  SetColumn(row, "BKG_FIXEDTIME", [&](schema::TField& f) { f.SetAsInteger(AUseFixedTime); });
  SetColumn(row, "BKG_NON_WORK", [&](schema::TField& f) { f.SetAsInteger(ABookNonWork); });
  SetColumn(row, "BKG_NON_DIARY", [&](schema::TField& f) { f.SetAsInteger(nonDiary); });
  updater->EvaluateBookingFields(row, AUpdateTimeLoadingOnly);
  // The results are written back last, so if a column is refused or the evaluation raises, the
  // caller's loading and minutes are unchanged.
  ALoading = row.FieldByName("BKG_LOADING").AsFloat();
  ATime = row.FieldByName("BKG_TIME").AsInteger();
}

}  // namespace kov::bookingdata
