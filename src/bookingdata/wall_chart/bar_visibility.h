#pragma once

// Which bookings a planner read shows: the condition text the wall chart's
// bar read and the booking lists append to their booking query, from the
// visibility flags and the user's rights. One call, so that the reads take
// their visibility from the one place that decides it.
//
// Thread safety: each call touches only its arguments.

#include <memory>
#include <string>

#include "gateway/kvp_types.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::security {
class TSessionRightsAccess;
class TUserSecurity;
}  // namespace kov::security

namespace kov::bookingdata {

// The user's rights as the user session reads them at log-on (groups,
// roles and functional access of the gateway's session), for a read whose
// caller gave none. Lives for the read; the gateway outlives it.
class TReadRights {
 public:
  // AGiven when not null, else the gateway's session's.
  TReadRights(gateway::TGetDbData& AGateway, const security::TUserSecurity* AGiven);
  ~TReadRights();
  TReadRights(const TReadRights&) = delete;
  TReadRights& operator=(const TReadRights&) = delete;
  const security::TUserSecurity& Get() const { return *fRights; }

 private:
  std::unique_ptr<security::TSessionRightsAccess> fAccess;
  std::unique_ptr<security::TUserSecurity> fOwn;
  const security::TUserSecurity* fRights = nullptr;
};

// With AUseOrInBkgStatus: the condition on live, ghost and timesheet
// bookings, widened with "OR" by the request lines the user may see when
// ShowBrq is set; otherwise one combined condition. "(1=0)" when nothing
// may be shown.
std::string PlannerVisibilityCondition(gateway::TGetDbData& AGateway,
                                       const security::TUserSecurity& AUserSec,
                                       const gateway::RBkgVisibility& AVisibility,
                                       bool AUseOrInBkgStatus);

}  // namespace kov::bookingdata
