#pragma once

// A booking's default times, hours and loading from the resource's diary,
// as the booking dialog, the forecast and the mobile interface ask for them
// before a booking is saved. Nothing is written: the row the calculated
// fields evaluate is a new BKG row that is never posted.

#include <cstdint>

#include "core/time/date_time.h"

namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

// Start and end over whole working days of the resource (0 or less: the
// user's own), booking non-working days when ABookNonWork is set.
void GetBkgTimes(gateway::TGetDbData& AGateway, core::TDateTime& AStart, core::TDateTime& AEnd,
                 int32_t AResID, bool ABookNonWork);

// The booked minutes and loading of a booking of the resource from AStart
// to AEnd, as the calculated fields of a new BKG row work them out from the
// given loading and minutes (only those two with AUpdateTimeLoadingOnly).
// A booking on one day that is not non-diary takes its times from the
// diary day and the full-day index; a longer one its whole working days.
// A resource id of 0 or less leaves both values unchanged. A column the
// user may not set raises "Because of security restrictions, <column>
// cannot be set." (ETableSecurityViolation); another failure to set one
// "<column> cannot be set".
void GetBkgTimeVals(gateway::TGetDbData& AGateway, double& ALoading, int32_t& ATime,
                    int32_t AResId, core::TDateTime AStart, core::TDateTime AEnd,
                    int32_t AFullDayInd, int32_t ANonDiary, int32_t ABookNonWork,
                    int32_t AUseFixedTime, bool AUpdateTimeLoadingOnly);

}  // namespace kov::bookingdata
