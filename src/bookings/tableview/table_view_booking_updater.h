#pragma once

// How the forecast grid (names against date columns) saves its edits as
// bookings: through IKovTableViewBookingUpdater, which the session's data
// gateway answers for ordinary bookings and a team-role writer answers for
// requested time. TKovTableViewBookingUpdater gives every operation its
// neutral default for a derived writer to replace. The interface is used
// through plain references: handing it out neither keeps the object alive
// nor frees it; its creator owns it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"

namespace kov::gateway {
class TBookingData;
}

namespace kov::bookings {

// The forecast's kind of booking written by a grid edit.
enum class TForecastBookingType { Booking, Ghost, Request };

using TForecastBookings = std::vector<gateway::TBookingData*>;

class IKovTableViewBookingUpdater {
 public:
  virtual ~IKovTableViewBookingUpdater() = default;
  // Changes, creates, deletes and asks deletion of bookings; the answer is
  // the message for the user (empty: none). allCreated tells whether every
  // booking to create was created.
  virtual std::string UpdateForecastBookings(const TForecastBookings& bookUpdates,
                                             const TForecastBookings& bookCreate,
                                             const std::vector<int32_t>& bookDeletes,
                                             const std::vector<int32_t>& bookRequestDeletes,
                                             bool& allCreated) = 0;
  // The new booking's id; 0 when none was created.
  virtual int32_t CreateForecastBooking(int32_t resId, int32_t jobId, int32_t compId, int32_t type,
                                        double time, const std::string& notes,
                                        core::TDateTime start, core::TDateTime end, int32_t bkgId,
                                        TForecastBookingType bookingType, bool useLoading,
                                        bool useNonDiary) = 0;
  // A booking record for the grid cell; none when the writer makes none.
  virtual std::unique_ptr<gateway::TBookingData> GetNewForecastBooking(
      int32_t resId, int32_t jobId, int32_t compId, int32_t type, double time,
      const std::string& notes, bool useExistingNotes, core::TDateTime start, core::TDateTime end,
      int32_t bkgId, bool useLoading, bool useNonDiary) = 0;
  // The code of the table the bookings are stored in.
  virtual std::string GetBookingTable() = 0;
  virtual void CalcBkgTimeLoading(gateway::TBookingData& bkg, bool useBkgSettingToCalculateTime) = 0;
};

// Not thread-safe: one request at a time. No state of its own.
class TKovTableViewBookingUpdater : public IKovTableViewBookingUpdater {
 public:
  // Changes nothing; allCreated keeps its value; answers "".
  std::string UpdateForecastBookings(const TForecastBookings& bookUpdates,
                                     const TForecastBookings& bookCreate,
                                     const std::vector<int32_t>& bookDeletes,
                                     const std::vector<int32_t>& bookRequestDeletes,
                                     bool& allCreated) override;
  // Creates nothing: 0.
  int32_t CreateForecastBooking(int32_t resId, int32_t jobId, int32_t compId, int32_t type,
                                double time, const std::string& notes, core::TDateTime start,
                                core::TDateTime end, int32_t bkgId,
                                TForecastBookingType bookingType, bool useLoading,
                                bool useNonDiary) override;
  // No booking.
  std::unique_ptr<gateway::TBookingData> GetNewForecastBooking(
      int32_t resId, int32_t jobId, int32_t compId, int32_t type, double time,
      const std::string& notes, bool useExistingNotes, core::TDateTime start, core::TDateTime end,
      int32_t bkgId, bool useLoading, bool useNonDiary) override;
  // "BKG".
  std::string GetBookingTable() override;
  // Nothing.
  void CalcBkgTimeLoading(gateway::TBookingData& bkg, bool useBkgSettingToCalculateTime) override;
};

}  // namespace kov::bookings
