#pragma once

// The wall chart's name rows (resources or jobs) for a page of ids in the
// order the planner shows them, with the extra columns and group values it
// draws beside each name, and the master tables the planner may edit.
//
// Table and field names reach the SQL only as the schema spells them; a
// requested extra, group or description column the table does not have,
// or that the user may not read (for a link column, its master's
// description too), reads 'N/A' (an extra column only when its name is
// letters, digits and "_"; others are left out). Conditions
// are the calling code's texts, never a browser's.
//
// Thread safety: each call touches only its arguments; the gateway is the
// request thread's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "gateway/kvp_types.h"
#include "gateway/outputter/structured_outputter.h"

namespace kov::gateway {
class TGetDbData;
}
namespace kov::sql {
class Tq3Query;
}

namespace kov::bookingdata {

// "editmastertbls": one "tbl" (name, descr) per code the schema knows, in
// the list's order.
gateway::RNode GetTblNamesAsXmlNode(gateway::TGetDbData& AGateway,
                                    const core::TStringList& ATblNames);
// "names": one "name" (id, val, then one element per extra field) per row
// of ANamesTable among AIds; in the ids' order unless AOrderByName. A list
// of extra fields that does not parse is logged ("Error getting planner
// names: ...") and the names come without the fields not yet read.
gateway::RNode GetWallChartNamesAsXmlNode(gateway::TGetDbData& AGateway,
                                          const std::vector<int32_t>& AIds,
                                          const std::string& ANamesTable,
                                          const std::string& AExtQuery,
                                          const std::string& AExtFields, bool AOrderByName);
// The name rows with their group columns (the leading group entries of
// the names table; the last of them is the description column) and extra
// fields, open and sorted; the caller hands the query back to the cache.
std::unique_ptr<sql::Tq3Query> GetWallChartGroupNamesQuery(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds, core::TDateTime ASDate,
    core::TDateTime AEDate, const std::string& ANamesTable, const std::string& AExtQuery,
    const core::TStringList* AExtFields, const gateway::TFieldTableArray& AFieldTableArray,
    bool AOrderByName);
// "names" from that query, each "name" with its "gfields" when group
// fields are given, else with the further columns of the row.
gateway::RNode GetWallChartGroupNamesAsXml(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds, core::TDateTime ASDate,
    core::TDateTime AEDate, const std::string& ANamesTable, const std::string& AExtQuery,
    const core::TStringList* AExtFields, const gateway::TFieldTableArray& AFieldTableArray,
    bool AOrderByName);

}  // namespace kov::bookingdata
