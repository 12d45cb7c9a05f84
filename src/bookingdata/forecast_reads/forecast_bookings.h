#pragma once

// The forecast grid's reads: the one query behind a page of the grid (every
// visible booking of the page's names in the grid's window, grouped by the
// template's name and entry, one hours column per date column), its slimmer
// twin of per-column hours for collapsed names, a team request's total rows
// and the shortlist counts of its roles.
//
// Every name that reaches the SQL (the booking table, the grouping tables
// and fields, the tables the booking query refers to) is taken only as the
// schema spells it; an unknown one raises. The booking query and the
// selection's search string are conditions the server composed, never a
// browser's text.
//
// Not thread-safe: runs on the thread that holds the gateway's session.
// Each read returns an open query the caller walks and hands back to the
// session's cache, or null when the gateway is not connected.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/xml/xml_records.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"

namespace kov::sql {
class Tq3Query;
}

namespace kov::bookingdata {

using TForecastDateRanges = std::vector<gateway::RForecastDateRange>;

// The grid query of a page of names. AIds are the names' ids in display
// order; AIdFieldTableArray's first two elements are the name table and
// field and the entry table and field; AFieldTableArray the entry fields
// shown beside each row; ABkgSelTables the tables ABkgQuery refers to.
// Raises "The forecast template is not setup correctly. There are not
// enough grouping fields" for fewer than two grouping fields and "Error
// getting forecast bookings: The name field: <NF> is not found" for a name
// field the name table lacks.
std::unique_ptr<sql::Tq3Query> GetForecastBookings(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds,
    const TForecastDateRanges& ADateRanges, bool lIsResView,
    const gateway::TSelectionFields* lSelFields, const core::TFieldTableArray& AFieldTableArray,
    const core::TFieldTableArray& AIdFieldTableArray, const gateway::RBkgVisibility& ABkgVisibility,
    const std::vector<std::string>* ABkgSelTables, const std::string& ABkgQuery, bool AOwnRes,
    bool AOwnJob, const std::string& ABkgTbl, bool ALinkNameAndProj);

// The booked minutes per date column of a page of names (SortField, the
// name's id, SBK_TIME0 ..., BKG_STATUS, BKG_DELETED, BKG_GHOST), by the
// grid query's rules with the differences its twin has: no entry columns,
// the window also for team roles.
std::unique_ptr<sql::Tq3Query> GetForecastBookingsHours(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds,
    const TForecastDateRanges& ADateRanges, bool lIsResView,
    const gateway::TSelectionFields* lSelFields, const core::TFieldTableArray& AFieldTableArray,
    const core::TFieldTableArray& AIdFieldTableArray, const gateway::RBkgVisibility& ABkgVisibility,
    const std::vector<std::string>* ABkgSelTables, const std::string& ABkgQuery, bool AOwnRes,
    bool AOwnJob, const std::string& ABkgTbl, bool ALinkNameAndProj);

// The total row of a group record (the team request): TotalAll, TotalCol<i>
// per date column, the names' own totals when ANamesBkgTable is given, and
// ForecastFlexibleTimeSum for "TMR".
std::unique_ptr<sql::Tq3Query> GetForecastTotals(gateway::TGetDbData& AGateway,
                                                 const TForecastDateRanges& ADateRanges,
                                                 int32_t ANamesGroupId,
                                                 const std::string& ANamesGroupTable,
                                                 const std::string& ABkgTable,
                                                 const std::string& ANamesBkgTable);

// TRO_ID and ShortlistedConfirmedCount of each role of the team request.
std::unique_ptr<sql::Tq3Query> GetShortlistCoinfirmedCounts(gateway::TGetDbData& AGateway,
                                                            int32_t ATMRID);

}  // namespace kov::bookingdata
