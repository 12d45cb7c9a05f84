// The booking-request queue and the job's bookings outside team requests.

#include "bookingdata/request_queue/request_queue.h"

#include "bookingdata/read_support/booking_query.h"
#include "bookingdata/records/std_booking_records.h"
#include "bookingdata/visibility/booking_visibility.h"
#include "database/session.h"
#include "gateway/exp_message.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"
#include "gateway/records/booking_data.h"
#include "gateway/sql_assembly.h"
#include "platform/exception.h"
#include "schema/dataset/q3_dataset.h"
#include "security/user_security.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata {

// The branch on AIsRes decides the joined tables, two extra columns and the condition; the status,
// id, originator, start and job columns and the sort are added after it for both forms.
std::unique_ptr<sql::Tq3Query> GetBRQQueue(gateway::TGetDbData& AGateway, int32_t AResID,
                                           bool AIsRes) {
  std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
  std::unique_ptr<sql::Tq3Query> query = AGateway.Database()->GetQuery();
  try {
    object->AddSQLTable("BRQ", "BRQ");
    if (AIsRes) {
      object->AddSQLTable("RES", "RES");
      object->AddSQLTable("JOB", "JOB");
      // Inner joins, so a request without a matching resource or job row drops out of the
      // manager's form.
      object->AddSQLJoin("BRQ", "BRQ_RES_ID", "RES", "RES_ID", sql::sjInner);
      object->AddSQLJoin("BRQ", "BRQ_JOB_ID", "JOB", "JOB_ID", sql::sjInner);
      object->AddSQLField("RES", "RES_DESCR");
      object->AddSQLField("JOB", gateway::kCalcPrefix + gateway::GetCalcFieldName("IsMyMgrJob"),
                          "IsMyMgrJob");
      // Refers to the calculated column by the alias given just above; the alias and this name
      // must change together.
      object->SetCondition("#FNFLD(IsMyMgrJob) = 'Y'");
    } else {
      // A resource's queue lists only the requests the user may see, as
      // the wall chart's request lines do.
      const security::TUserSecurity* rights = AGateway.UserSec();
      if (rights == nullptr) throw Exception("The user's rights are not known to the gateway");
      // The visibility condition has brackets of its own: AND binds tighter than OR, so without
      // them an OR inside it would let in requests of other resources.
      object->SetCondition("BRQ_RES_ID = " + std::to_string(AResID) + " AND (" +
                           GetVisibleBrqCond(AGateway, *rights, AGateway.GetResID()) + ")");
    }
    const auto calc = [](const char* AName) {
      return gateway::kCalcPrefix + gateway::GetCalcFieldName(AName);
    };
    object->AddSQLField("BRQ", calc("BookReqStatus"), "BRQ_STATUS");
    object->AddSQLField("BRQ", "BRQ_ID");
    object->AddSQLField("BRQ", calc("BookReqUser"), "BRQORIGINATOR");
    object->AddSQLField("BRQ", calc("BookReqStart"), "BKG_START");
    object->AddSQLField("BRQ", calc("BookReqJob"), "JOB_DESCR");
    // Sorted by alias, with no table name, because BKG_START here names the calculated
    // BookReqStart.
    object->AddSQLSortField("", "BKG_START");
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    return query;
  } catch (const std::exception& e) {
    // On failure the caller receives no query to hand back, so it goes to the cache here before
    // the error is raised again.
    sql::Tq3Query::FreeToCache(std::move(query));
    gateway::RaiseWithExpMessage(e);
  }
}

std::vector<std::unique_ptr<gateway::TBookingData>> GetNonRoleBookings(
    gateway::TGetDbData& AGateway, int32_t AJobID, core::TDateTime AStart, core::TDateTime AEnd) {
  std::vector<std::unique_ptr<gateway::TBookingData>> bookings;
  std::unique_ptr<sql::Tq3SQL> object = AGateway.Database()->GetSQLObject();
  // With AStart 10 March and AEnd 14 March, a booking from 8 to 11 March passes (8 is before 14,
  // 11 is after 10), while one that starts at midnight on 14 March does not.
  object->AddSQLTable("BKG", "BKG", false,
                      "BKG.BKG_START < " + read_support::YmdMacro(AEnd) + " AND BKG.BKG_END > " +
                          read_support::YmdMacro(AStart));
  AddStdBkgFields(AGateway, *object, "Default", sql::sjInner);
  // Live bookings the user may see, as the wall chart's bars list them.
  gateway::RBkgVisibility live;
  live.ShowBkg = true;
  // Both 0 and null mark a booking without a team request; a test for 0 alone would lose the null
  // rows, since comparing null with a value is not true in SQL.
  object->SetCondition("BKG_JOB_ID = " + std::to_string(AJobID) +
                       " AND ((BKG_TMR_ID = 0) OR (BKG_TMR_ID Is Null)) AND (" +
                       AGateway.GetBkgStatusCondition(live) + ")");
  std::unique_ptr<sql::Tq3Query> query = AGateway.Database()->GetQuery();
  // Gives the query back on leaving the function, also when opening or reading throws.
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  // Built once for the open dataset; Read then takes whichever row the cursor stands on.
  const TStdBkgColumns columns(ds);
  for (ds.First(); !ds.Eof(); ds.Next()) bookings.push_back(columns.Read(false));
  return bookings;
}

}  // namespace kov::bookingdata
