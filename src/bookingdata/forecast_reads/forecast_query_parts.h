#pragma once

// The pieces the forecast grid query and its hours twin are built from:
// the grouping tables taken from the template, the names' id list and the
// sort that keeps the page's order, the hours columns over the grid's date
// columns with the window they span, and the booking restrictions both
// append to their conditions.
//
// Not thread-safe: runs on the thread that holds the gateway's session.

#include <cstdint>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/xml/xml_records.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"

namespace kov::sql {
class Tq3SQL;
}

namespace kov::bookingdata {

// T the booking table, N and NF the name table and field, E and EF the
// entry table and field, each as the schema spells it.
struct TForecastGrouping {
  std::string T, N, NF, E, EF;
};

// The grouping of the template's first two fields over the booking table;
// on BKG the entry is the job for resource names and the resource
// otherwise. Raises for fewer than two fields and for a table the schema
// does not have.
TForecastGrouping ResolveForecastGrouping(gateway::TGetDbData& AGateway,
                                          const core::TFieldTableArray& AIdFieldTableArray,
                                          const std::string& ABkgTbl);

// The ids joined by "," ("-1" for none) and the expression that sorts each
// row by its name's position in AIds (empty for none).
void SetIdListAndSort(const std::vector<int32_t>& AIds, const std::string& N, std::string& AIdList,
                      std::string& ASortExpression);

// SetIdListAndSort's expression selected as SortField and sorted by first
// (nothing for no names); answers the id list.
std::string AddNameOrder(sql::Tq3SQL& ASql, const std::vector<int32_t>& AIds, const std::string& N);

// Selects T's forecast minutes once per date column as SBK_TIME<i> over
// that column's dates; the window runs from the first column's start to the
// last column's end (today to today without columns).
void AddForecastHoursColumns(sql::Tq3SQL& ASql, const std::string& T,
                             const std::vector<gateway::RForecastDateRange>& ADateRanges,
                             core::TDateTime& AWindowStart, core::TDateTime& AWindowEnd);

// The bookings of T that overlap the window's days.
std::string ForecastWindowCondition(const std::string& T, core::TDateTime AWindowStart,
                                    core::TDateTime AWindowEnd);

// Appends to ACondition what both reads restrict the bookings by: the
// booking query (its tables joined to T), the own-job or own-resource
// restriction, the selection's search string and the kinds of booking the
// user may see (the gateway's booking visibility condition, which needs the
// gateway's user rights).
void AppendForecastRestrictions(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                                const TForecastGrouping& AGrouping, bool lIsResView,
                                const gateway::TSelectionFields* lSelFields,
                                const gateway::RBkgVisibility& ABkgVisibility,
                                const std::vector<std::string>* ABkgSelTables,
                                const std::string& ABkgQuery, bool AOwnRes, bool AOwnJob,
                                std::string& ACondition);

// The configured name of the calculated field that says a job is the
// user's own.
std::string ForecastIsMyJobField();

}  // namespace kov::bookingdata
