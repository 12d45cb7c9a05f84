#pragma once

// The condition on the kinds of booking a forecast read shows (live
// bookings, request lines, ghosts, timesheet bookings), the one place the
// forecast reads take it from.
//
// Not thread-safe: runs on the thread that holds the gateway's session.

#include <string>

#include "gateway/kvp_types.h"

namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

// The booking-status condition of the forecast grid for the kinds of
// booking asked for: live bookings (status "P", not a ghost), request lines
// (status "R"), ghost bookings (ghost flag "G") and timesheet bookings
// (status "T"); "(1 = 0)" when no kind is asked for.
std::string ForecastBookingKindsCondition(gateway::TGetDbData& AGateway,
                                          const gateway::RBkgVisibility& ABkgVisibility);

}  // namespace kov::bookingdata
