// The booking dialog's and the planner's maximum-loading checks: the edited
// booking is written into its editable BKG row, which is never posted, and
// the booking logic's calculator evaluates that row. Several bookings share
// one row read once; each starts again from the row as read, so nothing one
// booking wrote into it is seen by the next.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appclient/driver/dist_database.h"
#include "gateway/get_db_data.h"
#include "gateway/max_loading_hooks.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "platform/hook_slot.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"

namespace kov::gateway {

TMaxLoadingHooks SetMaxLoadingHooks(TMaxLoadingHooks AHooks) {
  return platform::ReplaceHook(std::move(AHooks));
}

const TMaxLoadingHooks& RequireMaxLoadingHooks() {
  const TMaxLoadingHooks& hooks = platform::HookSlot<TMaxLoadingHooks>();
  if (!hooks.SetBookingData || !hooks.CreateMaxLoadingCalc) throw EMaxLoadingCalcMissing();
  return hooks;
}

namespace {

double DefaultNoDiaryTimeLoading() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals != nullptr ? globals->FDefaultNoDiaryTimeLoading : 0;
}

// Leaves the row as read, whatever the last booking wrote into it.
void DropEdits(schema::TQ3DataSet& ARow) {
  if (ARow.State() == schema::dsEdit) ARow.Cancel();
}

// The editable row of the booking, as the user may read it; a booking the
// user cannot see (or that does not exist) is the editor's "no data" error.
std::unique_ptr<sql::Tq3Query> RequireBookingRow(std::unique_ptr<sql::Tq3Query> AQuery) {
  if (TGetDbData::QueryDataset(*AQuery).Eof()) {
    sql::Tq3Query::FreeToCache(std::move(AQuery));
    throw Exception("Dataset contains no data to edit");
  }
  return AQuery;
}

// Writes the booking into the row (given its id when AID is set) and asks
// the calculator; the row is left in edit mode for the caller to read.
double EvaluateOnRow(TGetDbData& AGateway, appclient::Tq3DistDatabase& ASession,
                     const TMaxLoadingHooks& AHooks, schema::TQ3DataSet& ARow,
                     const TBookingData& ABooking, int32_t AFullDayInd, bool ASetID,
                     std::string& AIsAutoFittable) {
  DropEdits(ARow);
  ARow.Edit();
  if (ASetID) ARow.FieldByName("BKG_ID").SetAsInteger(ABooking.getID());
  AHooks.SetBookingData(AGateway, ARow, ABooking, AFullDayInd, ABooking.IsBrq, false, true);
  std::unique_ptr<IKovMaxLoadingCalc> calc =
      AHooks.CreateMaxLoadingCalc(ASession, ABooking, ARow, DefaultNoDiaryTimeLoading());
  const double maxLoading = calc->GetMaxLoading();
  AIsAutoFittable = calc->GetIsAutoFittable();
  return maxLoading;
}

// Hands the row back unposted, also when a check failed.
class TUnpostedRow {
 public:
  explicit TUnpostedRow(std::unique_ptr<sql::Tq3Query> AQuery) : fQuery(std::move(AQuery)) {}
  ~TUnpostedRow() {
    DropEdits(TGetDbData::QueryDataset(*fQuery));
    sql::Tq3Query::FreeToCache(std::move(fQuery));
  }
  TUnpostedRow(const TUnpostedRow&) = delete;
  TUnpostedRow& operator=(const TUnpostedRow&) = delete;
  schema::TQ3DataSet& Row() { return TGetDbData::QueryDataset(*fQuery); }

 private:
  std::unique_ptr<sql::Tq3Query> fQuery;
};

}  // namespace

double TGetDbData::GetMaxLoadingForRes(const TBookingData& ABooking, int32_t AFullDayInd,
                                       std::string& AIsAutoFittable) {
  const TMaxLoadingHooks& hooks = RequireMaxLoadingHooks();
  appclient::Tq3DistDatabase& session = Require();
  TUnpostedRow row(RequireBookingRow(GetEditableDataSet(RequireTable("BKG"), ABooking.getID())));
  return EvaluateOnRow(*this, session, hooks, row.Row(), ABooking, AFullDayInd, false,
                       AIsAutoFittable);
}

std::vector<double> TGetDbData::GetBookingsTimeAndLoading(
    const std::vector<TBookingData*>& ABookings, const std::vector<int32_t>& AFullDayIndexes,
    std::vector<std::string>& AIsAutoFittables) {
  AIsAutoFittables.clear();
  std::vector<double> result;
  if (ABookings.empty()) return result;
  if (AFullDayIndexes.size() != ABookings.size())
    throw Exception("GetBookingsTimeAndLoading: " + std::to_string(ABookings.size()) +
                         " bookings but " + std::to_string(AFullDayIndexes.size()) +
                         " full-day indicators");
  const TMaxLoadingHooks& hooks = RequireMaxLoadingHooks();
  appclient::Tq3DistDatabase& session = Require();
  const int32_t firstID = ABookings.front()->getID();
  TUnpostedRow row(RequireBookingRow(GetEditableDataSet(RequireTable("BKG"), firstID)));
  result.reserve(ABookings.size());
  AIsAutoFittables.reserve(ABookings.size());
  for (size_t i = 0; i < ABookings.size(); ++i) {
    TBookingData& booking = *ABookings[i];
    std::string autoFittable;
    const double maxLoading = EvaluateOnRow(*this, session, hooks, row.Row(), booking,
                                            AFullDayIndexes[i], true, autoFittable);
    booking.Loading = row.Row().FieldByName("BKG_LOADING").AsFloat();
    booking.setBookTime(row.Row().FieldByName("BKG_TIME").AsInteger());
    result.push_back(maxLoading);
    AIsAutoFittables.push_back(std::move(autoFittable));
  }
  return result;
}

}  // namespace kov::gateway
