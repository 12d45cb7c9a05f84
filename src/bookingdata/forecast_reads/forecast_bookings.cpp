// The forecast grid query, its hours twin, the totals and shortlist counts.

#include "bookingdata/forecast_reads/forecast_bookings.h"

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/field_tables/booking_field_tables.h"
#include "bookingdata/forecast_reads/forecast_query_parts.h"
#include "database/session.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "server/settings/forecast_settings.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

using namespace read_support;

namespace {

using gateway::kCalcPrefix;

// Tells by the object's run-time type whether a field is calculated. A null field gives false, so
// the callers check for a missing field themselves. Calculated fields need kCalcPrefix when they
// are selected.
bool IsForecastCalcField(schema::TFieldInfo* AField) {
  return dynamic_cast<schema::TTableFunctionFieldInfo*>(AField) != nullptr;
}

// The configured hover fields of T that the user may read.
void AddHoverFields(gateway::TGetDbData& AGateway, database::TQ3Database& ASession,
                    sql::Tq3SQL& ASql, const std::string& T) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // Hover fields are an optional extra: without server settings, or without a list for this table,
  // the query simply goes on without them.
  if (globals == nullptr || !globals->FForecastSettings) return;
  const core::TStringList* names = globals->FForecastSettings->GetHoverFields(T);
  if (names == nullptr) return;
  for (int32_t i = 0; i < names->Count(); ++i) {
    schema::TFieldInfo* field = AGateway.GetFieldOrFunctionFieldInfo(T, (*names)[i], false);
    // A configured field that is not visible is skipped rather than raised on, so one entry of the
    // list cannot stop the whole grid from loading.
    if (!gateway::TGetDbData::IsFieldVisible(field)) continue;
    gateway::AddFieldToSql(ASql, field, T, ASession, true, true, "");
  }
}

}  // namespace

// Builds the query in one SQL object, then opens it. The order of the AddSQLSortField calls is the
// sort priority: the page's name order, the name field, the name's id, the entry field, the
// entry's id, the company description, the booking's start and last its id. Moving one of these
// calls changes how rows group in the grid. The id sorts keep two names or entries with the same
// text apart.
std::unique_ptr<sql::Tq3Query> GetForecastBookings(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds,
    const TForecastDateRanges& ADateRanges, bool lIsResView,
    const gateway::TSelectionFields* lSelFields, const core::TFieldTableArray& AFieldTableArray,
    const core::TFieldTableArray& AIdFieldTableArray, const gateway::RBkgVisibility& ABkgVisibility,
    const std::vector<std::string>* ABkgSelTables, const std::string& ABkgQuery, bool AOwnRes,
    bool AOwnJob, const std::string& ABkgTbl, bool ALinkNameAndProj) {
  if (!AGateway.Connected()) return nullptr;
  const TForecastGrouping g = ResolveForecastGrouping(AGateway, AIdFieldTableArray, ABkgTbl);
  const std::string &T = g.T, &N = g.N, &NF = g.NF, &E = g.E, &EF = g.EF;
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  sql::Tq3SQL& q = *object;
  // CMP comes first and joins right outer, so that every booking row stays.
  q.AddSQLTable("CMP", "CMP");
  q.AddSQLJoin("CMP", "CMP_ID", T, T + "_CMP_ID", sql::sjRightOuter);
  q.AddSQLField(T, T + "_ID");
  q.AddSQLField(T, T + "_STATUS");
  AddHoverFields(AGateway, session, q, T);
  if (ABkgVisibility.ShowBrq) {
    q.AddSQLField("BKG", "BKG_DELETED");
    q.AddSQLTable("BRQ", "BRQ");
    q.AddSQLField("BRQ", "BRQ_STATUS");
    // Right outer again, so that a booking without a request line keeps its row while ShowBrq is
    // on.
    q.AddSQLJoin("BRQ", "BRQ_ID", "BKG", "BKG_BRQ_ID", sql::sjRightOuter);
    q.AddSQLField("BRQ", std::string(kCalcPrefix) + "BookReqNotes", "BookReqNotes");
  } else {
    // The column is selected in both branches, so a reader finds BookReqNotes whether or not
    // request lines are shown.
    q.AddSQLField("", Quoted(""), "BookReqNotes");
  }
  if (ABkgVisibility.ShowGhost) q.AddSQLField("BKG", "BKG_GHOST");
  // Must come before every other sort field, because the position in AIds has to outrank the
  // name's own text. The returned id list is used again in the condition below.
  const std::string idList = AddNameOrder(q, AIds, N);
  q.AddSQLTable(N, N);
  // The name field may already be selected, for instance as a hover field. Its sort is then
  // skipped too, which leaves the names' order to SortField and the id sort below.
  if (!gateway::IsFieldAdded(q, NF)) {
    schema::TFieldInfo* nameField = AGateway.GetFieldOrFunctionFieldInfo(N, NF, false);
    if (nameField == nullptr)
      throw Exception("Error getting forecast bookings: The name field: " + NF + " is not found");
    // A calculated field has no column to sort by, so it is selected under the alias NF and sorted
    // by that alias with no table. A stored field is sorted by its own column.
    if (IsForecastCalcField(nameField)) {
      q.AddSQLField(N, kCalcPrefix + nameField->FieldName(), NF);
      q.AddSQLSortField("", NF);
    } else {
      q.AddSQLField(N, nameField->FieldName(), NF);
      q.AddSQLSortField(N, nameField->FieldName());
    }
  }
  if (!gateway::IsFieldAdded(q, N + "_ID")) q.AddSQLField(N, N + "_ID");
  q.AddSQLField("", N + "." + N + "_CHANGE_COUNT", N + "_CHANGE_COUNT");
  q.AddSQLSortField(N, N + "_ID");
  q.AddSQLTable(E, E);
  // This flag also decides how the condition further down matches the ids: with these left joins
  // it tests the name table's own id, otherwise the link column of the booking.
  if (ALinkNameAndProj) {
    q.AddSQLJoin(N, N + "_ID", T, T + "_" + N + "_ID", sql::sjLeftOuter);
    q.AddSQLJoin(T, T + "_" + E + "_ID", E, E + "_ID", sql::sjLeftOuter);
  } else {
    q.AddSQLJoin(E, E + "_ID", T, T + "_" + E + "_ID", sql::sjInner);
    if (N == "TRO")
      q.AddSQLJoin("TRO", "TRO_ID", "BKG", "BKG_TRO_ID", sql::sjInner);
    else
      q.AddSQLJoin(N, N + "_ID", T, T + "_" + N + "_ID", sql::sjInner);
  }
  // The entry field is taken only as the entry table spells it.
  schema::TFieldInfo* entryField = AGateway.GetFieldOrFunctionFieldInfo(E, EF, false);
  if (entryField == nullptr)
    throw Exception("Error getting forecast bookings: The entry field: " + EF + " is not found");
  // The calculated prefix goes into the column only. The alias stays EF either way, so the entry
  // is read under one name whatever kind of field it is.
  const std::string entryColumn =
      IsForecastCalcField(entryField) ? kCalcPrefix + entryField->FieldName() : entryField->FieldName();
  if (!gateway::IsFieldAdded(q, EF)) q.AddSQLField(E, entryColumn, EF);
  if (!gateway::IsFieldAdded(q, E + "_ID")) q.AddSQLField(E, E + "_ID");
  q.AddSQLField("", E + "." + E + "_CHANGE_COUNT", E + "_CHANGE_COUNT");
  if (!gateway::IsFieldAdded(q, "CMP_ID")) q.AddSQLField("CMP", "CMP_ID");
  if (!gateway::IsFieldAdded(q, "CMP_DESCR")) q.AddSQLField("CMP", "CMP_DESCR");
  q.AddSQLField(T, T + "_START");
  q.AddSQLField(T, T + "_END");
  // OwnJob is selected only when jobs are one of the two grouping tables. Where the schema lacks
  // the calculated field, each job counts as the user's own and the column holds "Y".
  if (N == "JOB" || E == "JOB") {
    const std::string ownJob = ForecastIsMyJobField();
    if (AGateway.GetFunctionFieldInfo("JOB", ownJob) != nullptr)
      q.AddSQLField("JOB", kCalcPrefix + ownJob, "OwnJob");
    else
      q.AddSQLField("", Quoted("Y"), "OwnJob");
  }
  // The same rule as for the name field: a calculated entry is sorted by its alias, a stored one
  // by its column.
  if (IsForecastCalcField(entryField))
    q.AddSQLSortField("", EF);
  else
    q.AddSQLSortField(E, entryField->FieldName());
  q.AddSQLSortField(E, E + "_ID");
  core::TDateTime windowStart = 0;
  core::TDateTime windowEnd = 0;
  // Fills windowStart and windowEnd, which are zero until then. It has to run before the window
  // condition and the entry fields below, since both take these dates.
  AddForecastHoursColumns(q, T, ADateRanges, windowStart, windowEnd);
  // For team roles over BKG the field name becomes ForecastTROSumBKGTime, with TRO.TRO_ID passed
  // as its argument. The dates are zero here, where the hours columns pass the dates of their own
  // column.
  if (N == "TRO")
    q.AddSQLField(E, std::string(kCalcPrefix) + "Forecast" + N + "Sum" + T + "Time", "ProjectTotal",
                  0, 0, N + "." + N + "_ID");
  // Team roles get an empty window, so their bookings come back whatever their dates. The hours
  // columns are still worked out per date column.
  const std::string window = N == "TRO" ? std::string() : ForecastWindowCondition(T, windowStart, windowEnd);
  q.AddSQLTable(T, T, false, window);
  AddFieldTableArrayToSqlObj(AGateway, q, AFieldTableArray, false, windowStart, windowEnd);
  q.AddSQLSortField("CMP", "CMP_DESCR");
  q.AddSQLSortField(T, T + "_START");
  q.AddSQLSortField(T, T + "_ID");

  // With T "BKG", N "RES" and the ids 7 and 3 the last branch gives "(BKG_RES_ID IN
  // _IDARRAY(7,3))". The linked form tests RES_ID instead, and roles are matched by BKG_TRO_ID.
  std::string condition;
  if (ALinkNameAndProj)
    condition = "(" + N + "_ID IN (" + idList + "))";
  else if (N == "TRO")
    condition = "(BKG_TRO_ID IN _IDARRAY(" + idList + "))";
  else
    condition = "(" + T + "_" + N + "_ID IN _IDARRAY(" + idList + "))";
  // The empty window of team roles must be left out here, as "AND ()" would not be valid SQL.
  if (!window.empty()) condition += " AND (" + window + ")";
  // Changes both the condition and the query, since it may add tables and joins. It therefore runs
  // after the name and entry tables are in place, and before SetCondition takes the text.
  AppendForecastRestrictions(AGateway, q, g, lIsResView, lSelFields, ABkgVisibility, ABkgSelTables,
                             ABkgQuery, AOwnRes, AOwnJob, condition);
  q.SetCondition(condition);
  return OpenBookingQuery(session, q);
}

// Follows the same steps as GetForecastBookings with fewer columns. The two unnamed parameters,
// the entry fields and the link flag, have no effect: the name table is joined inner in each case,
// and the ids are matched against the booking's link column.
std::unique_ptr<sql::Tq3Query> GetForecastBookingsHours(
    gateway::TGetDbData& AGateway, const std::vector<int32_t>& AIds,
    const TForecastDateRanges& ADateRanges, bool lIsResView,
    const gateway::TSelectionFields* lSelFields, const core::TFieldTableArray&,
    const core::TFieldTableArray& AIdFieldTableArray, const gateway::RBkgVisibility& ABkgVisibility,
    const std::vector<std::string>* ABkgSelTables, const std::string& ABkgQuery, bool AOwnRes,
    bool AOwnJob, const std::string& ABkgTbl, bool) {
  if (!AGateway.Connected()) return nullptr;
  const TForecastGrouping g = ResolveForecastGrouping(AGateway, AIdFieldTableArray, ABkgTbl);
  const std::string &T = g.T, &N = g.N, &E = g.E;
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  sql::Tq3SQL& q = *object;
  if (ABkgVisibility.ShowBrq) {
    q.AddSQLTable("BRQ", "BRQ");
    q.AddSQLJoin("BRQ", "BRQ_ID", T, T + "_BRQ_ID", sql::sjRightOuter);
  }
  const std::string idList = AddNameOrder(q, AIds, N);
  q.AddSQLTable(N, N);
  q.AddSQLJoin(N, N + "_ID", T, T + "_" + N + "_ID", sql::sjInner);
  q.AddSQLTable(E, E);
  // No entry column is selected, but the table must be joined because the own-job and own-resource
  // restrictions can refer to it. With job names on BKG, for example, RES_ID comes from this join.
  // Right outer keeps bookings that have no entry.
  q.AddSQLJoin(E, E + "_ID", T, T + "_" + E + "_ID", sql::sjRightOuter);
  if (!gateway::IsFieldAdded(q, N + "_ID")) q.AddSQLField(N, N + "_ID");
  q.AddSQLSortField(N, N + "_ID");
  core::TDateTime windowStart = 0;
  core::TDateTime windowEnd = 0;
  AddForecastHoursColumns(q, T, ADateRanges, windowStart, windowEnd);
  const std::string window = ForecastWindowCondition(T, windowStart, windowEnd);
  q.AddSQLTable(T, T, false, window);
  q.AddSQLField(T, "BKG_STATUS");
  q.AddSQLField(T, "BKG_DELETED");
  q.AddSQLField(T, "BKG_GHOST");
  std::string condition =
      "(" + T + "_" + N + "_ID IN _IDARRAY(" + idList + ")) AND (" + window + ")";
  AppendForecastRestrictions(AGateway, q, g, lIsResView, lSelFields, ABkgVisibility, ABkgSelTables,
                             ABkgQuery, AOwnRes, AOwnJob, condition);
  q.SetCondition(condition);
  return OpenBookingQuery(session, q);
}

// Reads a single record of the group table and hangs each total on it as a calculated field that
// takes the group's id as argument. With "BKG" and two date columns the result holds TotalAll,
// TotalCol0 and TotalCol1. A names table adds the same set under the prefix NamesTotal.
std::unique_ptr<sql::Tq3Query> GetForecastTotals(gateway::TGetDbData& AGateway,
                                                 const TForecastDateRanges& ADateRanges,
                                                 int32_t ANamesGroupId,
                                                 const std::string& ANamesGroupTable,
                                                 const std::string& ABkgTable,
                                                 const std::string& ANamesBkgTable) {
  if (!AGateway.Connected()) return nullptr;
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  try {
    // The calculated fields' names are made of table codes: only the
    // schema's tables may form them.
    auto code = [&AGateway](const std::string& AName) {
      schema::TTableInfo* table = AGateway.GetTableInfo(AName);
      if (table == nullptr) throw Exception("The table \"" + AName + "\" is unknown");
      return table->TableName();
    };
    const std::string G = code(ANamesGroupTable);
    const std::string B = code(ABkgTable);
    // An empty names table means no names' totals. It must not reach the lookup, which would raise
    // for it.
    const std::string NB = ANamesBkgTable.empty() ? std::string() : code(ANamesBkgTable);
    const std::string id = std::to_string(ANamesGroupId);
    object->AddSQLTable(G, G, false, "", true);
    // For "BKG" the overall figure is ForecastTotalBKGTime with zero dates, and each column is
    // ForecastTotalPeriodBKGTime with that column's dates. The number in the alias is the column's
    // position in ADateRanges, so the reader has to walk the same ranges in the same order.
    auto addTotals = [&](const std::string& ABkg, const std::string& APrefix) {
      object->AddSQLField(G, std::string(kCalcPrefix) + "ForecastTotal" + ABkg + "Time",
                          APrefix + "All", 0, 0, id);
      for (size_t i = 0; i < ADateRanges.size(); ++i)
        object->AddSQLField(G, std::string(kCalcPrefix) + "ForecastTotalPeriod" + ABkg + "Time",
                            APrefix + "Col" + std::to_string(i), ADateRanges[i].StartDate,
                            ADateRanges[i].EndDate, id);
    };
    addTotals(B, "Total");
    if (!NB.empty()) addTotals(NB, "NamesTotal");
    if (G == "TMR")
      object->AddSQLField(G, std::string(kCalcPrefix) + "ForecastFlexibleTimeSum",
                          "ForecastFlexibleTimeSum", 0, 0, id);
    object->SetCondition(G + "_ID = _PRM(" + id + ",i)");
  } catch (const std::exception& e) {
    // Turns whatever standard exception the building raised into the platform's Exception with the
    // same text. Opening the query lies outside this block, so its errors pass through unchanged.
    throw Exception(e.what());
  }
  return OpenBookingQuery(session, *object);
}

// Selects the roles whose TRO_TMR_ID is the given id and lets a calculated field supply the count
// for each. A team request without roles gives an open query with no rows, not null.
std::unique_ptr<sql::Tq3Query> GetShortlistCoinfirmedCounts(gateway::TGetDbData& AGateway,
                                                            int32_t ATMRID) {
  if (!AGateway.Connected()) return nullptr;
  database::TQ3Database& session = RequireSession(AGateway);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("TRO", "TRO");
  object->AddSQLField("TRO", "TRO_ID");
  object->AddSQLField("TRO", std::string(kCalcPrefix) + "ShortlistedConfirmedCount",
                      "ShortlistedConfirmedCount");
  object->SetCondition("TRO_TMR_ID = " + std::to_string(ATMRID));
  return OpenBookingQuery(session, *object);
}

}  // namespace kov::bookingdata
