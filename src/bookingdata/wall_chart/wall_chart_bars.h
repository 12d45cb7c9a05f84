#pragma once

// The wall chart's booking bars: the bookings of a page of name rows
// (resources or jobs) between two dates, as the "bkgs" node tree the
// planner draws, or as booking copies from which bookings can be created
// again (roll forward).
//
// Thread safety: each call touches only its arguments; the gateway is the
// request thread's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "sql/sql_records.h"
#include "bookingdata/records/std_booking_records.h"
#include "gateway/kvp_types.h"
#include "gateway/outputter/structured_outputter.h"

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}  // namespace kov::gateway
namespace kov::sql {
class Tq3SQL;
}

namespace kov::bookingdata {


// What the planner asks the bar read for.
struct RWallChartBkgsRequest {
  // The name rows in display order.
  std::vector<int32_t> AIds;
  // "RES" or "JOB".
  std::string ANameTable = "RES";
  core::TDateTime ASDate = 0;
  core::TDateTime AEDate = 0;
  bool AIsProjView = false;
  // Start and end hours and minutes with each bar.
  bool AIncTimes = false;
  // The first group of the page and how many follow it (project view).
  int32_t AProjPos = 0;
  int32_t AMaxRes = 0;
  gateway::TFieldTableArray AFieldTableArray;
  std::string AColScheme = "Default";
  // XML lists of BKG field names: extra fields, bar fields.
  std::string AExtBkgFieldsXml;
  std::string ABkgBarFields;
  gateway::RBkgVisibility ABkgVisibility;
  // Tables the caller's condition names, each joined to the booking by
  // BKG_<T>_ID; schema names only.
  std::vector<std::string> ABkgSelTables;
  // A condition the calling code composed (never a browser's text).
  std::string ABkgQuery;
};

// The SQL text that a booking of table alias ABkgTable overlaps the days of
// ASDate to AEDate (the time of day of both ignored).
std::string GetBkgDateCondition(const std::string& ABkgTable, core::TDateTime ASDate,
                                core::TDateTime AEDate);
// Tables BKG, RES and JOB (RES and JOB joined with AJoin) and the columns
// a bar is drawn from: ids, dates, names (the job's by the default planner
// filter field of JOB), loading, status, ghost mark, the booking it
// changes, who changed it last and the colour value "BkgColourVal" of the
// scheme (the constant 0 when the scheme's field is unknown).
void AddMinimalBkgFields(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                         const std::string& AColScheme,
                         sql::TSQLJoinType AJoin = sql::sjLeftOuter);
// The columns a roll forward creates bookings from, each once; the
// request's status only when the request table is in the query.
void AddRollForwardNeededBkgFields(sql::Tq3SQL& ASql);
// The colour (red in the low byte) of the value in the scheme; white when
// the session has no colour schemes.
int32_t GetBookingTypeColour(gateway::TGetDbData& AGateway, const std::string& AType,
                             const std::string& AScheme);
// Fills ADestination (made when null) with the values a new booking is
// created from; ids, status and deleted mark are not copied.
void CopyBookingsForCreation(const gateway::TBookingData& ASource,
                             std::unique_ptr<gateway::TBookingData>& ADestination);

// The bookings shown are those the visibility flags ask for and the rights
// the gateway was given let the user see (raises without rights).
// The core read: the "bkgs" tree into AXmlResult and, with
// AGetBookingArray, the copies into ABookingArray.
void GetWallChartGroupBkgsAsXmlOrBookingArray(gateway::TGetDbData& AGateway,
                                              const RWallChartBkgsRequest& ARequest,
                                              gateway::RNode& AXmlResult,
                                              BookingArray& ABookingArray, bool AGetBookingArray);
gateway::RNode GetWallChartGroupBkgsAsXml(gateway::TGetDbData& AGateway,
                                          const RWallChartBkgsRequest& ARequest);
BookingArray GetWallChartGroupBkgsAsBookingArray(gateway::TGetDbData& AGateway,
                                                 const RWallChartBkgsRequest& ARequest);
// The forecast form of the bars is not drawn by the wall chart: an empty
// node.
gateway::RNode GetWallChartGroupForecastBkgsAsXml(gateway::TGetDbData& AGateway,
                                                  const RWallChartBkgsRequest& ARequest);

}  // namespace kov::bookingdata
