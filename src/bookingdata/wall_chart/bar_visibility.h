#pragma once

// Which bookings a planner read shows: the condition text the wall chart's
// bar read and the booking lists append to their booking query, from the
// visibility flags and the user's rights. One call, so that the reads take
// their visibility from the one place that decides it.
//
// Thread safety: each call touches only its arguments.

#include <string>

#include "gateway/kvp_types.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::security {
class TUserSecurity;
}

namespace kov::bookingdata {

// With AUseOrInBkgStatus: the condition on live, ghost and timesheet
// bookings, widened with "OR" by the request lines the user may see when
// ShowBrq is set; otherwise one combined condition. "(1=0)" when nothing
// may be shown.
std::string PlannerVisibilityCondition(gateway::TGetDbData& AGateway,
                                       const security::TUserSecurity& AUserSec,
                                       const gateway::RBkgVisibility& AVisibility,
                                       bool AUseOrInBkgStatus);

}  // namespace kov::bookingdata
