#pragma once

// The live bookings of one resource (or one job) inside a date window split
// into one row per diary day of the booked resource, with that day's start
// and end times and the minutes the booking's loading gives on it, grouped
// under the other side's records (the resource's jobs, or the job's
// resources; at most [Forecast] MaxNames of them, by description).
//
// Not thread-safe: runs on the thread that holds the gateway's session.

#include <cstdint>
#include <memory>

#include "core/time/date_time.h"
#include "gateway/kvp_types.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::sql {
class Tq3Query;
}

namespace kov::bookingdata {

// lIsResView: lID is a resource and rows are grouped by job; otherwise lID
// is a job and rows are grouped by resource (with lOwnJob only the user's
// own jobs). lSelFields' search string is a condition the server composed.
// A null query when not connected; errors raise with the caught message.
std::unique_ptr<sql::Tq3Query> GetSubBookings(gateway::TGetDbData& AGateway, int32_t lID,
                                              core::TDateTime sDate, core::TDateTime eDate,
                                              bool lIsResView,
                                              const gateway::TSelectionFields* lSelFields,
                                              bool lOwnJob);

}  // namespace kov::bookingdata
