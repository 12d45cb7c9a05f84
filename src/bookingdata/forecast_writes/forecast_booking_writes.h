#pragma once

// The forecast grid's booking writes: the changed, new and deleted bookings
// of a grid save applied to BKG, with a text for the user naming the writes
// that became booking requests; the recomputation of a booking's time and
// loading from its resource's diary; the mark of forecast bookings placed
// on non-working days; and the older writer of tables with hours, start and
// end columns. TGatewayTableViewBookingUpdater is the grid's booking
// table-view updater over a session's gateway.
//
// The gateway's user rights (TGetDbData::UserSec) are required.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bookings/tableview/table_view_booking_updater.h"
#include "core/time/date_time.h"
#include "gateway/kvp_types.h"

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}

namespace kov::bookingdata {

// Sets the booking's NonWork when no day it covers is a working day of its
// resource (the end's day counts only for a booking within one day);
// never clears it.
void CheckForecastWorkingTime(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking);

// Recomputes the booked minutes and loading from the resource's diary for
// the booking's dates; its fixed-time flag is passed on only with
// AUseBkgSettingToCalculateTime, and kept as it was.
void CalcBkgTimeLoading(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                        bool AUseBkgSettingToCalculateTime);

// A new booking record (id -1) made from the stored booking ABkgId for a
// grid cell: ATime hours from AStart to AEnd (a non-diary booking keeps its
// own times on its own days and takes the diary's on others), the cell's
// resource, job and component, and ANotes unless AUseExistingNotes. None
// when AResID or AJobID is -1, ABkgId is below 1 or the user sees no such
// booking. AType, AUseLoading and AUseNonDiary change nothing.
std::unique_ptr<gateway::TBookingData> GetNewForecastBooking(
    gateway::TGetDbData& AGateway, int32_t AResID, int32_t AJobID, int32_t ACompID, int32_t AType,
    double ATime, const std::string& ANotes, bool AUseExistingNotes, core::TDateTime AStart,
    core::TDateTime AEnd, int32_t ABkgId, bool AUseLoading, bool AUseNonDiary);

// Writes the new booking GetNewForecastBooking makes (as a forecast
// booking, or as a booking request for the request type): its id; ABkgId
// when the cell's time is not positive; -1 when there is no record or the
// gateway is not connected.
int32_t CreateForecastBooking(gateway::TGetDbData& AGateway, int32_t AResID, int32_t AJobID,
                              int32_t ACompID, int32_t AType, double ATime,
                              const std::string& ANotes, core::TDateTime AStart,
                              core::TDateTime AEnd, int32_t ABkgId,
                              bookings::TForecastBookingType ABookingType, bool AUseLoading,
                              bool AUseNonDiary);

// Applies a grid save in one transaction (the caller's, or its own, which a
// failure rolls back whole, deletions included): the deletions (a refused
// one becoming a deletion request where the user may raise one), the
// deletion requests, then the changed and the new bookings as forecast
// bookings in one batch. The answer names each write that became a
// request, one line each, and each deletion that failed, in order; empty
// when every write was direct. AAllCreated is cleared when a change or a
// new booking became a request.
std::string UpdateForecastBookings(gateway::TGetDbData& AGateway,
                                   const std::vector<gateway::TBookingData*>& ABookUpdates,
                                   const std::vector<gateway::TBookingData*>& ABookCreate,
                                   const std::vector<int32_t>& ABookDeletes,
                                   const std::vector<int32_t>& ABookRequestDeletes,
                                   bool& AAllCreated);

// "BKG".
std::string GetBookingTable();

// The older table-view writer for a table T with T_HOURS, T_START and
// T_END (for "RDR" also its team request and role columns): rows deleted,
// changed and added, each as the user may; AAllCreated set. A table the
// schema does not hold raises.
std::string UpdateTableBookings(gateway::TGetDbData& AGateway, const std::string& ABkgTbl,
                                const std::vector<gateway::TBookingData*>& ABookUpdates,
                                const std::vector<gateway::TBookingData*>& ABookCreate,
                                const std::vector<int32_t>& ABookDeletes, bool& AAllCreated);

// The forecast grid's booking table-view updater over a session's gateway
// (not owned; it outlives the updater).
// Not thread-safe: used on the request thread that holds the session.
class TGatewayTableViewBookingUpdater : public bookings::IKovTableViewBookingUpdater {
 public:
  explicit TGatewayTableViewBookingUpdater(gateway::TGetDbData& AGateway) : gateway_(AGateway) {}
  std::string UpdateForecastBookings(const bookings::TForecastBookings& bookUpdates,
                                     const bookings::TForecastBookings& bookCreate,
                                     const std::vector<int32_t>& bookDeletes,
                                     const std::vector<int32_t>& bookRequestDeletes,
                                     bool& allCreated) override;
  int32_t CreateForecastBooking(int32_t resId, int32_t jobId, int32_t compId, int32_t type,
                                double time, const std::string& notes, core::TDateTime start,
                                core::TDateTime end, int32_t bkgId,
                                bookings::TForecastBookingType bookingType, bool useLoading,
                                bool useNonDiary) override;
  std::unique_ptr<gateway::TBookingData> GetNewForecastBooking(
      int32_t resId, int32_t jobId, int32_t compId, int32_t type, double time,
      const std::string& notes, bool useExistingNotes, core::TDateTime start, core::TDateTime end,
      int32_t bkgId, bool useLoading, bool useNonDiary) override;
  std::string GetBookingTable() override;
  void CalcBkgTimeLoading(gateway::TBookingData& bkg, bool useBkgSettingToCalculateTime) override;

 private:
  gateway::TGetDbData& gateway_;
};

}  // namespace kov::bookingdata
