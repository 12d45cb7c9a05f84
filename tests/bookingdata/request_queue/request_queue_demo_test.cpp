// The booking-request queue and the job's bookings outside team requests
// through the stand-in server over the demonstration database, in process
// and over TCP, as jsmith and as Administrator. sqlite3 is the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bookingdata/request_queue/request_queue.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "sql/query.h"
#include "wall_chart/planner_reads_fixture.h"

namespace kov::bookingdata::testing {
namespace {

class RequestQueueTest : public PlannerReadsTest {};

std::vector<std::string> QueueRows(gateway::TGetDbData& gw, int32_t resId, bool manager) {
  std::unique_ptr<sql::Tq3Query> query = GetBRQQueue(gw, resId, manager);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  std::vector<std::string> rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string row = ds.FieldByName("BRQ_ID").AsString() + "|" +
                      ds.FieldByName("BRQ_STATUS").AsString() + "|" +
                      ds.FieldByName("BRQORIGINATOR").AsString() + "|" +
                      ds.FieldByName("JOB_DESCR").AsString();
    if (manager)
      row += "|" + ds.FieldByName("RES_DESCR").AsString() + "|" +
             ds.FieldByName("IsMyMgrJob").AsString();
    rows.push_back(row);
  }
  return rows;
}

// The requests of a resource, by the start of their first line (a request
// for no job among them), limited to those the user may see: jsmith his
// own (he raised them, or his resource did), Administrator, who
// administers requests, every one. Request 950 on jsmith's resource is
// Administrator's, so the two lists of resource 2 differ.
TEST_P(RequestQueueTest, AResourcesQueueHoldsTheRequestsTheUserMaySeeByStart) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    const std::string mine = admin ? "" : " AND (BRQ_ORIGINATOR_RES_ID = 2 OR BRQ_USR_ID = 3)";
    for (const int32_t res : {2, 3}) {
      SCOPED_TRACE(res);
      const std::vector<std::string> rows = QueueRows(gw, res, false);
      EXPECT_EQ(rows,
                OracleRows("SELECT BRQ_ID || '|' || CASE BRQ_STATUS WHEN 'S' THEN 'Submitted' "
                           "WHEN 'E' THEN 'On Hold' WHEN 'G' THEN 'Ghosted' WHEN 'C' THEN "
                           "'Confirmed' WHEN 'R' THEN 'Rejected' WHEN 'L' THEN 'Logged' "
                           "ELSE 'Draft' END || "
                           "'|' || USR_FULLNAME || '|' || IFNULL(JOB_DESCR, '') FROM BRQ JOIN USR ON "
                           "USR_ID = BRQ_USR_ID LEFT JOIN JOB ON JOB_ID = BRQ_JOB_ID WHERE "
                           "BRQ_RES_ID = " +
                           std::to_string(res) + mine +
                           " ORDER BY (SELECT MIN(BKG_START) FROM BKG WHERE BKG_BRQ_ID = BRQ_ID)"));
      EXPECT_FALSE(rows.empty());
      if (res == 2) {
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [](const std::string& r) { return r.rfind("950|", 0) == 0; }),
                  admin ? 1 : 0);
      }
    }
  });
}

// The manager's queue holds the requests on the jobs the user manages,
// whatever resource is asked for: jsmith manages ERP Rollout,
// Administrator three other jobs.
TEST_P(RequestQueueTest, TheManagersQueueHoldsTheRequestsOnTheUsersJobs) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    const std::vector<std::string> expected = OracleRows(
        "SELECT BRQ_ID || '|' || CASE BRQ_STATUS WHEN 'S' THEN 'Submitted' WHEN 'E' THEN "
        "'On Hold' WHEN 'G' THEN 'Ghosted' WHEN 'C' THEN 'Confirmed' WHEN 'R' THEN 'Rejected' "
        "WHEN 'L' THEN 'Logged' ELSE 'Draft' END || '|' || USR_FULLNAME || '|' || "
        "JOB_DESCR || '|' || RES_DESCR || '|Y' FROM BRQ JOIN USR ON USR_ID = BRQ_USR_ID JOIN JOB "
        "ON JOB_ID = BRQ_JOB_ID JOIN RES ON RES_ID = BRQ_RES_ID WHERE EXISTS (SELECT 1 FROM EMS "
        "WHERE EMS_JOB_ID = BRQ_JOB_ID AND EMS_EM_RES_ID = " +
        std::string(admin ? "1" : "2") +
        ") ORDER BY (SELECT MIN(BKG_START) FROM BKG WHERE BKG_BRQ_ID = BRQ_ID)");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(QueueRows(gw, 7, true), expected);
    EXPECT_EQ(QueueRows(gw, -1, true), expected);
  });
}

std::vector<int32_t> BookingIds(const std::vector<std::unique_ptr<gateway::TBookingData>>& list) {
  std::vector<int32_t> ids;
  for (const auto& b : list) ids.push_back(b->getID());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A booking touching only the start of the first day, or starting at the
// start of the last one, is outside; one of a team request is left out, and
// so are a request line, a placed ghost and a scenario booking.
TEST_P(RequestQueueTest, NonRoleBookingsOverlapTheDaysStrictlyAndHaveNoTeamRequest) {
  const double from = 46500;
  const double to = 46504;
  Sqlite3Write(
      "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_TIME, "
      "BKG_LOADING, BKG_STATUS, BKG_GHOST, BKG_TMR_ID) VALUES "
      "(980, 46499.375, 46500.0, 2, 4, 480, 100, 'P', 'C', NULL), "
      "(981, 46504.0, 46504.7, 2, 4, 480, 100, 'P', 'C', 0), "
      "(982, 46501.375, 46501.7, 2, 4, 480, 100, 'P', 'C', 0), "
      "(983, 46502.375, 46502.7, 2, 4, 480, 100, 'P', 'C', NULL), "
      "(984, 46502.375, 46502.7, 2, 4, 480, 100, 'P', 'C', 1), "
      "(985, 46500.375, 46503.7, 3, 4, 480, 100, 'P', 'C', NULL), "
      "(986, 46502.375, 46502.7, 2, 5, 480, 100, 'P', 'C', NULL), "
      "(987, 46502.375, 46502.7, 2, 4, 480, 100, 'R', NULL, NULL), "
      "(988, 46502.375, 46502.7, 2, 4, 480, 100, 'P', 'G', NULL), "
      "(989, 46502.375, 46502.7, 2, 4, 480, 100, 'S', NULL, NULL)");
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    // jsmith reads only the bookings of his own resource.
    EXPECT_EQ(BookingIds(GetNonRoleBookings(gw, 4, from, to)),
              admin ? (std::vector<int32_t>{982, 983, 985}) : (std::vector<int32_t>{982, 983}));
    for (const auto& b : GetNonRoleBookings(gw, 4, from, to)) {
      EXPECT_EQ(b->getJobName(), "Training");
      EXPECT_FALSE(b->getResName().empty());
    }
  });
}

}  // namespace

KOV_BOOKINGDATA_TRANSPORTS(RequestQueueTest);

}  // namespace kov::bookingdata::testing
