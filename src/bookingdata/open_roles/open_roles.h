#pragma once

// Two marketplace lists: the team requests whose period overlaps a date
// window (open roles), optionally only those whose job matches a property
// of the user's own resource, and the available jobs, bookings held by
// placeholder resources (whose names begin with "zz") waiting for a real
// person. Both add the configured list columns and return an open query the
// caller walks and hands back to the session's cache.
//
// Not thread-safe: runs on the thread that holds the gateway's session.

#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "gateway/kvp_types.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::sql {
class Tq3Query;
}

namespace kov::bookingdata {

// TMR_ID, TMR_DESCR, TMRStart, TMREnd, JOB_ID, JOB_DESCR, PREFERENCE (0)
// and the configured columns of the team requests overlapping AStart to
// AEnd (both days included), sorted by start. ACondition is the calling
// code's condition text. With AResField and AJobField, only requests whose
// job column AJobField (a column of JOB or TMR) equals the user's own
// resource's value of AResField (a field or calculated field of RES);
// nothing is added when AResField is no field of RES. An AJobField that is
// no column of JOB or TMR raises.
std::unique_ptr<sql::Tq3Query> GetOpenRoles(gateway::TGetDbData& AGateway, core::TDateTime AStart,
                                            core::TDateTime AEnd,
                                            const gateway::TAvailJobsFields& AFields,
                                            const std::string& ACondition,
                                            const std::string& AResField,
                                            const std::string& AJobField);

// The standard booking columns, CGrade and the configured columns of the
// bookings of placeholder resources that are not deleted, by job; a null
// query when not connected. lWhereClause is the calling code's condition.
std::unique_ptr<sql::Tq3Query> GetAvailableJobs(gateway::TGetDbData& AGateway,
                                                const gateway::TAvailJobsFields& lFields,
                                                const std::string& lWhereClause);

}  // namespace kov::bookingdata
