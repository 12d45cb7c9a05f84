#pragma once

// The bookings a roll-forward copies: the live bookings of the chosen
// resources or jobs that lie in the roll-forward dialog's date range, read
// as the session's user may read them.

#include <cstdint>
#include <string>
#include <vector>

#include "bookingdata/records/std_booking_records.h"
#include "bookings/rollforward/roll_forward.h"
#include "core/time/date_time.h"

namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

// The condition that a booking starts, ends or lies across the days from
// AStartDate to AEndDate, both moved on by one day.
std::string GetRollForwardDateCondition(core::TDateTime AStartDate, core::TDateTime AEndDate);

// The bookings of the selected or specified ids (rfwdSelected,
// rfwdSpecific) or of every visible id (rfwdAllVisible), resources or jobs
// as the dialog mode says, in the planner window widened by a day on each
// side, that are live (not a ghost, not a request line, not of status "S")
// and start in, end in or cover the dialog's range (whole days). Empty for
// rfwdNone, dmNone, an empty id list or a gateway that is not connected.
BookingArray GetRollForwardBookingsArray(gateway::TGetDbData& AGateway,
                                         core::TDateTime APlannerStartDate,
                                         core::TDateTime APlannerEndDate,
                                         const std::vector<int32_t>& AVisibleResJobIdsArr,
                                         bookings::TRollForwardOption ARollForwardOption,
                                         const std::vector<int32_t>& ASpefificResJobIdsArr,
                                         bookings::TRollForwardDialogMode ADialogMode,
                                         core::TDateTime ADialogStartDate,
                                         core::TDateTime ADialogEndDate);

}  // namespace kov::bookingdata
