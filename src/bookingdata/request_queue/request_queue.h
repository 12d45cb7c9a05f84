#pragma once

// The queue of booking requests of one resource, or of the jobs the user
// manages, and the bookings of a job that belong to no team request.
//
// Thread safety: each call touches only its arguments; the gateway is the
// request thread's.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/time/date_time.h"

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}  // namespace kov::gateway
namespace kov::sql {
class Tq3Query;
}

namespace kov::bookingdata {

// The requests with their status, id, originator, start and job (and, in
// the manager's form AIsRes, the resource and IsMyMgrJob: the requests on
// the jobs the user manages, whatever AResID), by start. The resource's
// form lists only the requests the user may see (GetVisibleBrqCond);
// without the user's rights on the gateway it raises. open, the caller
// hands it back to the cache. Failures come back with the gateway's
// message wording.
std::unique_ptr<sql::Tq3Query> GetBRQQueue(gateway::TGetDbData& AGateway, int32_t AResID,
                                           bool AIsRes);
// The bookings of the job that overlap the days from AStart to AEnd
// (strictly: touching the start of either day does not count) and belong
// to no team request: live bookings the user may see (the gateway's
// visibility condition for live bookings), not request lines, placed
// ghosts or scenario bookings.
std::vector<std::unique_ptr<gateway::TBookingData>> GetNonRoleBookings(
    gateway::TGetDbData& AGateway, int32_t AJobID, core::TDateTime AStart, core::TDateTime AEnd);

}  // namespace kov::bookingdata
