#pragma once

// The planner's shading of non-working time: per resource the days (or the
// hours of each day) it does not work, per record of another table the days
// outside the record's own date range, as the "xml" node-tree document.

#include <string>

#include "core/time/date_time.h"

namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

// AIdXml lists the ids (the values of its top node's children); ids that
// are no integer (or -1) are skipped. ASDate..AEDate are the days walked,
// ASTime..AETime the day window (day fractions; 1.0 the next midnight).
// AIsDay: the hours of each day a resource does not work (the window ends
// at 23:59 at the latest); otherwise each day on which it does not work
// around the mark-start and mark-end times, with the start and end of its
// working time that day. AIncWeekends walks Saturdays and Sundays too.
// An XML that yields no list answers the empty document.
std::string GetNonWorkingDaysAsXml(gateway::TGetDbData& AGateway, const std::string& AIdXml,
                                   core::TDateTime ASDate, core::TDateTime AEDate,
                                   core::TDateTime ASTime, core::TDateTime AETime,
                                   const std::string& ATable, bool AIsDay, bool AIncWeekends);

}  // namespace kov::bookingdata
