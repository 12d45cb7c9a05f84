#pragma once

// What the booking data access's reads and writes share to work a booking
// out before anything is stored: the booking writer over the gateway's
// session and working-day reader, and a new BKG row that is never posted.

#include <memory>

#include "entity/store/row_query.h"

namespace kov::bookings {
class TKovBookingUpdater;
}
namespace kov::gateway {
class TGetDbData;
}
namespace kov::schema {
class TQ3DataSet;
}

namespace kov::bookingdata {

// The booking writer with the settings' DefaultNoDiaryTimeLoading and its
// additional fields on; raises when the gateway is not connected or no
// working-day reader is installed.
std::unique_ptr<bookings::TKovBookingUpdater> MakeGatewayBookingUpdater(
    gateway::TGetDbData& AGateway);

// A new, appended BKG row for the writer and the calculated fields; it is
// cancelled when the object goes, on every path.
// Not thread-safe: one call on the thread of its session.
class TNewBookingRow {
 public:
  explicit TNewBookingRow(gateway::TGetDbData& AGateway);
  ~TNewBookingRow();
  TNewBookingRow(const TNewBookingRow&) = delete;
  TNewBookingRow& operator=(const TNewBookingRow&) = delete;
  schema::TQ3DataSet& Row() { return *row_; }

 private:
  entity::TRowQuery query_;
  schema::TQ3DataSet* row_;
};

}  // namespace kov::bookingdata
