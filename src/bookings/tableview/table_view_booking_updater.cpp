/*
 * Answers the forecast booking operations without touching any data, so that a derived writer need
 * replace just the ones it supports; arguments go unread and no call depends on an earlier one.
 */
#include "bookings/tableview/table_view_booking_updater.h"

#include "gateway/records/booking_data.h"

namespace kov::bookings {

std::string TKovTableViewBookingUpdater::UpdateForecastBookings(const TForecastBookings&,
                                                                const TForecastBookings&,
                                                                const std::vector<int32_t>&,
                                                                const std::vector<int32_t>&,
                                                                bool&) {
  // The empty string reads as no message for the user, and allCreated is left as passed, so the
  // caller must set it before the call.
  return {};
}

int32_t TKovTableViewBookingUpdater::CreateForecastBooking(int32_t, int32_t, int32_t, int32_t,
                                                           double, const std::string&,
                                                           core::TDateTime, core::TDateTime,
                                                           int32_t, TForecastBookingType, bool,
                                                           bool) {
  return 0;
}

std::unique_ptr<gateway::TBookingData> TKovTableViewBookingUpdater::GetNewForecastBooking(
    int32_t, int32_t, int32_t, int32_t, double, const std::string&, bool, core::TDateTime,
    core::TDateTime, int32_t, bool, bool) {
  // Callers must test for null before use. The unique_ptr needs the complete TBookingData, which
  // the header only declares.
  return nullptr;
}

std::string TKovTableViewBookingUpdater::GetBookingTable() { return "BKG"; }

void TKovTableViewBookingUpdater::CalcBkgTimeLoading(gateway::TBookingData&, bool) {}

}  // namespace kov::bookings
