// The shared pieces of the forecast grid query and its hours twin.

#include "bookingdata/forecast_reads/forecast_query_parts.h"

#include <cmath>
#include <memory>

#include "bookingdata/read_support/booking_query.h"
#include "core/xml/xml_dates.h"
#include "database/session.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/tables/table_info.h"
#include "security/user_security.h"
#include "server/settings/server_globals.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

using namespace read_support;

namespace {

// Answers the schema's own spelling instead of the caller's, because the result is joined into
// column names such as T + "_ID".
std::string ForecastSchemaTable(gateway::TGetDbData& AGateway, const std::string& AName) {
  schema::TTableInfo* table = AGateway.GetTableInfo(AName);
  if (table == nullptr) throw Exception("The table \"" + AName + "\" is unknown");
  return table->TableName();
}

}  // namespace

TForecastGrouping ResolveForecastGrouping(gateway::TGetDbData& AGateway,
                                          const core::TFieldTableArray& AIdFieldTableArray,
                                          const std::string& ABkgTbl) {
  // Must stay ahead of the lookups below, which read elements 0 and 1 without a further check.
  if (AIdFieldTableArray.size() < 2)
    throw Exception(
        "The forecast template is not setup correctly. There are not enough grouping fields");
  TForecastGrouping g;
  g.T = ForecastSchemaTable(AGateway, ABkgTbl);
  g.N = ForecastSchemaTable(AGateway, AIdFieldTableArray[0].TableName);
  // Only the tables are looked up here. The fields are copied as the template gives them, and
  // GetForecastBookings looks them up when it selects them.
  g.NF = AIdFieldTableArray[0].FieldName;
  g.E = ForecastSchemaTable(AGateway, AIdFieldTableArray[1].TableName);
  g.EF = AIdFieldTableArray[1].FieldName;
  // The template's entry is replaced, though its table has already had to exist in the schema.
  // Names from RES give JOB and JOB_DESCR; names from JOB or TRO give RES and RES_DESCR.
  if (g.T == "BKG") {
    g.E = g.N == "RES" ? "JOB" : "RES";
    g.EF = g.E + "_DESCR";
  }
  return g;
}

void SetIdListAndSort(const std::vector<int32_t>& AIds, const std::string& N, std::string& AIdList,
                      std::string& ASortExpression) {
  AIdList = IdListText(AIds);
  ASortExpression.clear();
  // Without ids there are no pairs to decode, so the expression stays empty and AddNameOrder adds
  // no SortField.
  if (AIds.empty()) return;
  // For N "RES" and the ids 7 and 3 this builds "_DECODE(RES.RES_ID,7,0,3,1,0)": id 7 sorts as 0
  // and id 3 as 1. The closing 0 is the value for an id outside the list.
  ASortExpression = "_DECODE(" + N + "." + N + "_ID,";
  for (size_t i = 0; i < AIds.size(); ++i)
    ASortExpression += std::to_string(AIds[i]) + "," + std::to_string(i) + ",";
  ASortExpression += "0)";
}

std::string AddNameOrder(sql::Tq3SQL& ASql, const std::vector<int32_t>& AIds, const std::string& N) {
  std::string idList;
  std::string sortExpression;
  SetIdListAndSort(AIds, N, idList, sortExpression);
  if (!sortExpression.empty()) {
    ASql.AddSQLField("", sortExpression, "SortField");
    ASql.AddSQLSortField("", "SortField");
  }
  return idList;
}

// The ranges must be in date order, because the window takes the first start and the last end
// without comparing the others. Columns for 1 to 7 March and 8 to 14 March give SBK_TIME0,
// SBK_TIME1 and a window from 1 to 14 March.
void AddForecastHoursColumns(sql::Tq3SQL& ASql, const std::string& T,
                             const std::vector<gateway::RForecastDateRange>& ADateRanges,
                             core::TDateTime& AWindowStart, core::TDateTime& AWindowEnd) {
  for (size_t i = 0; i < ADateRanges.size(); ++i)
    ASql.AddSQLField(T, std::string(gateway::kCalcPrefix) + "Forecast" + T + "Time",
                     "SBK_TIME" + std::to_string(i), ADateRanges[i].StartDate,
                     ADateRanges[i].EndDate);
  if (ADateRanges.empty()) {
    AWindowStart = AWindowEnd = core::TodayDate();
  } else {
    AWindowStart = ADateRanges.front().StartDate;
    AWindowEnd = ADateRanges.back().EndDate;
  }
}

std::string ForecastWindowCondition(const std::string& T, core::TDateTime AWindowStart,
                                    core::TDateTime AWindowEnd) {
  // A booking belongs to the window when it starts before the day after
  // the window's last day and ends on or after its first day.
  return T + "_START < _DATEADD(" + YmdMacro(AWindowEnd) + ", 1) AND " + T +
         "_END >= " + YmdMacro(AWindowStart);
}

std::string ForecastIsMyJobField() { return gateway::GetCalcFieldName("ForecastIsMyJob"); }

void AppendForecastRestrictions(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                                const TForecastGrouping& AGrouping, bool lIsResView,
                                const gateway::TSelectionFields* lSelFields,
                                const gateway::RBkgVisibility& ABkgVisibility,
                                const std::vector<std::string>* ABkgSelTables,
                                const std::string& ABkgQuery, bool AOwnRes, bool AOwnJob,
                                std::string& ACondition) {
  const std::string& T = AGrouping.T;
  const std::string& N = AGrouping.N;
  if (!ABkgQuery.empty()) {
    // Both sides are bracketed because either may hold an OR that would otherwise mix with the
    // AND.
    ACondition = "(" + ACondition + ") AND (" + ABkgQuery + ")";
    if (ABkgSelTables != nullptr)
      for (const std::string& name : *ABkgSelTables) {
        const std::string S = ForecastSchemaTable(AGateway, name);
        // The name or entry table may be among these tables, and a second join of it would clash
        // with the first.
        if (gateway::IsTableAdded(ASql, S)) continue;
        // The join needs a link column on the booking table, such as BKG_BTY_ID for BTY. A missing
        // one raises here by name, before the SQL is built on it.
        if (AGateway.GetFieldInfo(T, T + "_" + S + "_ID") == nullptr)
          throw Exception("The table \"" + T + "\" has no link to \"" + S + "\"");
        ASql.AddSQLTable(S, S);
        ASql.AddSQLJoin(T, T + "_" + S + "_ID", S, S + "_ID", sql::sjLeftOuter);
      }
  }
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // Without server settings the own restrictions apply, which is the stricter choice.
  const bool ownSecurity = globals == nullptr || globals->FForecastApplyOwnSecurityInAllViews;
  // The two restrictions exclude each other through lIsResView: the resource view can be limited
  // to own jobs, the other view to the user's own resource.
  if ((N == "RES" || N == "JOB") && ownSecurity) {
    if (AOwnJob && lIsResView)
      ACondition += " AND (_FN(" + ForecastIsMyJobField() + ", JOB, JOB) = " + Quoted("Y") + ")";
    else if (AOwnRes && !lIsResView)
      ACondition += " AND (RES_ID = _PRM(" + std::to_string(AGateway.GetResID()) + ", i))";
  }
  // The search string is added as it stands, so it must already be one complete condition.
  if (lSelFields != nullptr && !IsBlank(lSelFields->SearchString))
    ACondition += " AND " + lSelFields->SearchString;
  // The booking statuses exist on BKG only, so other tables get a condition that is true for each
  // row. Team roles take status "J" and ignore the visibility flags.
  std::string status;
  if (T != "BKG")
    status = "1=1";
  else if (N == "TRO")
    status = "BKG_STATUS=" + Quoted("J");
  else
    status = AGateway.GetBkgStatusCondition(ABkgVisibility);
  // The brackets keep a status made of several terms joined by OR from loosening the conditions
  // before it.
  ACondition += " AND (" + status + ")";
}

}  // namespace kov::bookingdata
