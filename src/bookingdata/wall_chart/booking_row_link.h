#pragma once

// The booking columns every booking read of the planner, the booking dialog
// and the request queue selects, and the booking record made from one row
// of them. Each read composes its own SQL object and walks its own query;
// these keep the column names and their reading in one place.
//
// Thread safety: each call touches only its arguments.

#include <memory>
#include <string>

#include "sql/sql_records.h"

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}  // namespace kov::gateway
namespace kov::schema {
class TQ3DataSet;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::bookingdata {

// The standard booking columns on an SQL object that holds table BKG:
// booking type, component, client, job (with its IsAdminJob and IsMyMgrJob
// flags and job code), job assignment (with UseJAS), resource, the
// booking's own columns and the colour value "BkgColourVal" of AColScheme
// (the constant 0 when the scheme's table is not in the query). AJoin is
// the kind of the job and resource joins.
void AddStdBookingColumns(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                          const std::string& AColScheme, sql::TSQLJoinType AJoin);
// The booking of the dataset's current row. BKG_ID, BKG_RES_ID,
// BKG_JOB_ID, BKG_START and BKG_END are required (the dataset raises
// without them); every other column is read when the row has it (-1, 0 or
// the empty text when not). With AOnlyBkgFields the names and flags of the
// joined tables are not read.
std::unique_ptr<gateway::TBookingData> BookingFromRow(schema::TQ3DataSet& ADS,
                                                      bool AOnlyBkgFields);

}  // namespace kov::bookingdata
