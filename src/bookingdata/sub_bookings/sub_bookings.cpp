// Sub-bookings per diary day.

#include "bookingdata/sub_bookings/sub_bookings.h"

#include <string>

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/records/std_booking_records.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "server/settings/server_globals.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

using namespace read_support;

namespace {

// Falls back to 100 when there are no settings or the number is zero or negative, so a setting of
// 0 gives 100 names and not an empty list, while 25 gives 25.
int32_t SubBookingMaxNames() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return globals == nullptr || globals->FForecastMaxNames <= 0 ? 100 : globals->FForecastMaxNames;
}

// The bookings that overlap the window's days.
std::string SubBookingWindow(core::TDateTime sDate, core::TDateTime eDate) {
  // The end day counts in full: for 3 to 7 March a booking that starts on the 7th at 15:00 passes,
  // because the test is against the 8th, and one that starts on the 8th at 00:00 does not. The
  // trailing space lets callers append "AND ..." directly.
  return "BKG_START < _DATEADD(" + YmdMacro(eDate) + ", 1) AND BKG_END >= " + YmdMacro(sDate) + " ";
}

// "_IDARRAY(...)" of the first MaxNames grouping records (by description)
// with bookings of lID in the window.
std::string GroupIdList(gateway::TGetDbData& AGateway, database::TQ3Database& ASession,
                        const std::string& G, const std::string& O, int32_t lID,
                        core::TDateTime sDate, core::TDateTime eDate) {
  // Runs as a query of its own because the row limit has to count grouping records; the main query
  // returns a row per booking and day, where the same limit would cut a record's days short.
  std::unique_ptr<sql::Tq3SQL> object = ASession.GetSQLObject();
  object->AddSQLTable(G, G, false, "", true);
  object->AddSQLTable("BKG", "BKG", false, "", true);
  object->AddSQLJoin("BKG", "BKG_" + G + "_ID", G, G + "_ID", sql::sjInner);
  object->AddSQLField(G, G + "_ID");
  object->AddSQLField(G, G + "_DESCR");
  object->AddSQLSortField(G, G + "_DESCR");
  object->AddSQLSortField(G, G + "_ID");
  // Grouped on description and ID, the same two columns that are selected, so a record with many
  // bookings takes one place under the row limit.
  object->SetSortType(sql::ssGroup);
  object->SetMaxRows(SubBookingMaxNames());
  std::string condition = SubBookingWindow(sDate, eDate) + "AND BKG_" + O + "_ID = _PRM(" +
                          std::to_string(lID) + ", i)";
  // The user's right to view the grouping records is applied here, before the limit, so records
  // the user may not see do not use up places.
  const std::string selectable =
      AGateway.GetIsSelectableCond(G, gateway::GetCalcFieldName("IsViewable"));
  if (!selectable.empty()) condition += " AND " + selectable;
  object->SetCondition(condition);
  std::unique_ptr<sql::Tq3Query> query = OpenBookingQuery(ASession, *object);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  std::string ids;
  for (; !ds.Eof(); ds.Next()) {
    if (!ids.empty()) ids += ",";
    ids += std::to_string(ds.Fields(0).AsInteger());
  }
  query->Close();
  // With no records the list becomes "_IDARRAY(-1)", which keeps the "in" test of the main query
  // well formed instead of leaving it an empty list.
  return "_IDARRAY(" + (ids.empty() ? std::string("-1") : ids) + ")";
}

}  // namespace

// Works in two steps: GroupIdList picks the grouping records, then the main query lists the
// booking days under them. G is the table rows are grouped by and O the one lID belongs to, so a
// resource view with lID 7 filters on BKG_RES_ID = 7 and groups by JOB. The session is fetched
// outside the try block, so its errors pass unchanged.
std::unique_ptr<sql::Tq3Query> GetSubBookings(gateway::TGetDbData& AGateway, int32_t lID,
                                              core::TDateTime sDate, core::TDateTime eDate,
                                              bool lIsResView,
                                              const gateway::TSelectionFields* lSelFields,
                                              bool lOwnJob) {
  if (!AGateway.Connected()) return nullptr;
  database::TQ3Database& session = RequireSession(AGateway);
  const std::string G = lIsResView ? "JOB" : "RES";
  const std::string O = lIsResView ? "RES" : "JOB";
  try {
    const std::string ids = GroupIdList(AGateway, session, G, O, lID, sDate, eDate);
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    sql::Tq3SQL& q = *object;
    for (const char* table : {"BKG", "CMP", "DDY", "DGD", "RSD"}) q.AddSQLTable(table, table);
    // The chain of joins turns one booking into many rows: the booking's resource leads to its RSD
    // periods, each of those to the DGD dates of its group, and each date to the DDY record with
    // its times and minutes. The date tests in the condition cut this back to the days wanted.
    q.AddSQLJoin("DDY", "DDY_ID", "DGD", "DGD_DDY_ID", sql::sjInner);
    q.AddSQLJoin("DGD", "DGD_DGP_ID", "RSD", "RSD_DGP_ID", sql::sjInner);
    q.AddSQLJoin("RSD", "RSD_RES_ID", "BKG", "BKG_RES_ID", sql::sjInner);
    q.AddSQLJoin("CMP", "CMP_ID", "BKG", "BKG_CMP_ID", sql::sjInner);
    q.AddSQLField("BKG", "BKG_ID");
    if (lIsResView) {
      q.AddSQLTable("JOB", "JOB");
      q.AddSQLJoin("JOB", "JOB_ID", "BKG", "BKG_JOB_ID", sql::sjInner);
      q.AddSQLField("JOB", "JOB_DESCR");
      q.AddSQLField("JOB", "JOB_ID");
      const std::string jobCode = JobCodeField();
      // The job code column is a setting and may name a column already selected above, such as
      // JOB_DESCR, so it is added only when absent.
      if (!gateway::IsFieldAdded(q, jobCode)) q.AddSQLField("JOB", jobCode, jobCode);
    } else {
      q.AddSQLTable("RES", "RES");
      q.AddSQLJoin("RES", "RES_ID", "BKG", "BKG_RES_ID", sql::sjInner);
      q.AddSQLField("RES", "RES_DESCR");
      q.AddSQLField("RES", "RES_ID");
      q.AddSQLField("RES", std::string(gateway::kCalcPrefix) + "CurrGrade", "CGrade");
      if (lOwnJob) {
        q.AddSQLTable("JOB", "JOB");
        q.AddSQLJoin("JOB", "JOB_ID", "BKG", "BKG_JOB_ID", sql::sjInner);
        // The condition further down refers to this column by its alias CIsMyJob, so the two names
        // must change together. Both are used only in the job view; in a resource view lOwnJob has
        // no effect.
        q.AddSQLField("JOB", std::string(gateway::kCalcPrefix) + "IsMyJob", "CIsMyJob");
      }
    }
    q.AddSQLField("CMP", "CMP_ID");
    q.AddSQLField("DGD", "DGD_DATE", "SBK_DATE");
    q.AddSQLField("DDY", "DDY_START", "SBK_START");
    q.AddSQLField("DDY", "DDY_END", "SBK_END");
    q.AddSQLField("BKG", "BKG_START");
    q.AddSQLField("BKG", "BKG_END");
    // The minutes the loading gives on the day: its share of the day's
    // working minutes.
    q.AddSQLField("", "BKG.BKG_LOADING * (DDY.DDY_MINUTES) / 100", "SBK_TIME");
    // For example, a loading of 50 on a day of 450 minutes gives 225.
    q.AddSQLField("CMP", "CMP_DESCR");
    q.AddSQLSortField(G, G + "_DESCR");
    q.AddSQLSortField("CMP", "CMP_DESCR");
    q.AddSQLSortField("DGD", "DGD_DATE");
    q.AddSQLSortField("BKG", "BKG_ID");
    // A day must lie inside the booking, inside the RSD period that supplied it and inside the
    // window. Without the RSD test, a resource that changed groups would get days from its former
    // and later periods too; a null RSD_END means the period is still open.
    std::string condition =
        "DGD_DATE >= _TruncDBDate2(BKG_START) AND DGD_DATE <= _TruncDBDate2(BKG_END) AND "
        "_TruncDBDate2(DGD_DATE) >= _TruncDBDate2(RSD_START) AND (DGD_DATE <= RSD_END or RSD_END "
        "is Null) AND BKG_STATUS = " +
        Quoted("P") + " AND BKG_GHOST in (" + Quoted("C") + ") AND " +
        SubBookingWindow(sDate, eDate) + "AND DGD_DATE >= " + YmdMacro(sDate) +
        " AND DGD_DATE <= " + YmdMacro(eDate) + " ";
    condition = "(" + condition + ") AND (BKG_" + O + "_ID = _PRM(" + std::to_string(lID) +
                ", i)) AND (BKG_" + G + "_ID in " + ids + ")";
    if (!lIsResView && lOwnJob) condition += " AND #FNFLD(CIsMyJob) = " + Quoted("Y");
    // A blank search string is skipped, since it would leave an "AND" with nothing after it.
    if (lSelFields != nullptr && !IsBlank(lSelFields->SearchString))
      condition += " AND " + lSelFields->SearchString;
    q.SetCondition(condition);
    return OpenBookingQuery(session, q);
  } catch (const std::exception& e) {
    // Only the message text is carried over; callers see the platform's exception type whatever
    // was caught.
    throw Exception(e.what());
  }
}

}  // namespace kov::bookingdata
