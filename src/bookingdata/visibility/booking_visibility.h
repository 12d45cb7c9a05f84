#pragma once

// Which rows of BKG a booking read lists for a user: the kinds of booking
// the page asked for (live bookings, booking-request lines, ghost bookings,
// timesheet bookings) limited to what the user's rights let the user see.
// Each function answers condition text in the portable SQL for the caller
// to append, in parentheses, to its own; a condition naming BRQ columns
// needs BRQ joined to BKG by BKG_BRQ_ID. "(1=0)" means nothing is shown.
// They read nothing but the schema and change nothing.

#include <cstdint>
#include <string>

#include "gateway/kvp_types.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::security {
class TUserSecurity;
}

namespace kov::bookingdata {

// Live, ghost and timesheet bookings (request lines are not its concern).
std::string GetGhostBkgCond(const security::TUserSecurity& AUserSec,
                            const gateway::RBkgVisibility& ABkgVisibility);

// The booking-request lines the user may see: those of submitted, ghosted
// and rejected requests that the user administers or (with a right to
// raise requests) raised. AResId is the user's resource. Asks the schema
// whether BRQ has the originator field the settings name.
std::string GetStatusBrqCond(gateway::TGetDbData& ADbData, bool AShowBrq,
                             const security::TUserSecurity& AUserSec, int32_t AResId);

// The requests (rows of BRQ) the user may see, whatever their status: those
// the user administers (IS_MY_BRQ_ADMIN_VIEW) and, with a right to raise
// requests, those the user raised; the same limit as GetStatusBrqCond's on
// request lines. AResId is the user's resource.
std::string GetVisibleBrqCond(gateway::TGetDbData& ADbData,
                              const security::TUserSecurity& AUserSec, int32_t AResId);

// The requests (BRQ joined as above) the user may act on, by the same
// rights as reading their lines: as their administrator (AAdministering:
// approving, rejecting, ghosting) those of IsMyBRQAdminView 'Y' when the
// user holds the right to administer requests; otherwise (resubmitting)
// those too, and the user's own by the originator test when the user may
// raise requests. "(1=0)" when none.
std::string GetBrqActionCond(gateway::TGetDbData& ADbData, const security::TUserSecurity& AUserSec,
                             int32_t AResId, bool AAdministering);

// All four kinds in one condition, for installations that do not combine
// the two above with OR (the setting UseOrInBkgStatus off). Request lines
// are limited by the same rights as in GetStatusBrqCond, the originator
// test comparing BRQ_ORIGINATOR_RES_ID with AResId.
std::string GetBkgStatusCond(const gateway::RBkgVisibility& ABkgVisibility,
                             const security::TUserSecurity& AUserSec, int32_t AResId);

// The condition the gateway's reads use, combined as the setting
// UseOrInBkgStatus says (on when there are no settings), for the gateway's
// user and rights.
std::string GetBkgStatusCondition(gateway::TGetDbData& ADbData,
                                  const security::TUserSecurity& AUserSec,
                                  const gateway::RBkgVisibility& ABkgVisibility);

// Start-up: installs GetBkgStatusCondition as the gateway's booking
// visibility condition.
void RegisterBookingVisibility();

}  // namespace kov::bookingdata
