#pragma once

// The bookings of a list of resources or jobs over a date range, ordered
// for a planner-like display (names in the caller's order, then project,
// then start) and read only as far as the display needs; and one record of
// a table opened for editing.
//
// Thread safety: each call touches only its arguments; the gateway is the
// request thread's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bookingdata/records/std_booking_records.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "sql/sql_records.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::sql {
class Tq3Query;
}

namespace kov::bookingdata {

// The bookings of lIDs (resources with AIsResView, else jobs) from the day
// of sDate through the day of eDate that the flags ask for and the user's
// rights show, with the extra BKG fields of AExtBkgFields (readable ones)
// and the settings' bar lines; at most MaxBkgRows rows, and in project
// view no further than AProjPos + 30 display lines. ACurrNameID (-1: the
// first name read) is the name whose projects AProjCount counts. Empty
// when the gateway is not connected.
BookingArray GetWallchartBookings(gateway::TGetDbData& AGateway, const std::vector<int32_t>& lIDs,
                                  core::TDateTime sDate, core::TDateTime eDate, bool AIsResView,
                                  bool AIsProjView, int32_t& ACurrNameID, int32_t& AProjCount,
                                  int32_t AProjPos, const std::string& AColScheme,
                                  const core::TStringList* AExtBkgFields, bool AShowBkg,
                                  bool AShowGhost, bool AShowBrq);
// The live bookings of lIDs (resources with isRes, else jobs), in the
// days' window only with lUseDate, sorted by start in lOrder with
// lSortBySDate and then by the other table's field lSort (a field of that
// table, else it raises); 31 display lines at most.
BookingArray GetBookings(gateway::TGetDbData& AGateway, const std::vector<int32_t>& lIDs,
                         core::TDateTime sDate, core::TDateTime eDate, bool isRes,
                         const std::string& lSort, bool lSortBySDate, bool lUseDate,
                         core::TSQLOrder lOrder, const std::string& AColScheme);
// One record of the table for editing: every column, or with
// AUseOrderedList the readable, visible stored columns, mandatory ones
// first (the diary field as well for a user without the full diary right)
// and always the id. Open; the caller hands it back to the cache. Errors
// come back with the gateway's message wording.
std::unique_ptr<sql::Tq3Query> GetEditableDataSet(gateway::TGetDbData& AGateway,
                                                  const std::string& lTableName, int32_t lID,
                                                  bool AUseOrderedList);

}  // namespace kov::bookingdata
