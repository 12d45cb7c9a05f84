// Sub-bookings per diary day through the stand-in server, as jsmith and as
// Administrator, against the same split asked of sqlite3 over the diary
// tables.

#include <gtest/gtest.h>

#include "booking_reads_fixture.h"
#include "bookingdata/sub_bookings/sub_bookings.h"

namespace kov::bookingdata::reads_test {
namespace {

// Checks how bookings are split into one row for each diary day, seen from a resource or from a
// job. Oracle rebuilds the split in SQL from the diary tables, and ExpectRows compares it with the
// read row by row, so both must sort alike. Oracle does not itself restrict the rows to one
// resource or job: the test has to pass that condition, and any limit from the user's rights, in
// extra.
class SubBookingsTest : public BookingReadsTest {
 protected:
  // One row per live booking and diary day of the window, in the read's order.
  std::string Oracle(const std::string& side, int32_t start, int32_t end,
                     const std::string& extra) const {
    // Rows are named after the opposite side: a resource's bookings are listed by job and a job's
    // bookings by resource.
    const std::string group = side == "RES" ? "JOB" : "RES";
    // RSD leads from the resource to its diary group, DGD to the group's dates and DDY to the
    // hours of a day. The dates of RSD pick the diary in force, and a null RSD_END leaves it open.
    // Both ends of the window count; end + 1 lets in a booking that starts during the last day.
    // The time is the loading's share of the day: 50 percent of 480 minutes gives 50 * 480 / 100 =
    // 240.
    return Sqlite3(
        "SELECT BKG_ID, " + group + "_ID, DGD_DATE, DDY_START, DDY_END, "
        "BKG_LOADING * DDY_MINUTES / 100 FROM BKG "
        "JOIN RSD ON RSD_RES_ID = BKG_RES_ID JOIN DGD ON DGD_DGP_ID = RSD_DGP_ID "
        "JOIN DDY ON DDY_ID = DGD_DDY_ID JOIN CMP ON CMP_ID = BKG_CMP_ID "
        "JOIN JOB ON JOB_ID = BKG_JOB_ID JOIN RES ON RES_ID = BKG_RES_ID "
        "WHERE BKG_STATUS = 'P' AND BKG_GHOST = 'C' "
        "AND DGD_DATE >= CAST(BKG_START AS INTEGER) AND DGD_DATE <= CAST(BKG_END AS INTEGER) "
        "AND DGD_DATE >= CAST(RSD_START AS INTEGER) AND (DGD_DATE <= RSD_END OR RSD_END IS NULL) "
        "AND BKG_START < " + std::to_string(end + 1) + " AND BKG_END >= " + std::to_string(start) +
        " AND DGD_DATE >= " + std::to_string(start) + " AND DGD_DATE <= " + std::to_string(end) +
        extra + " ORDER BY " + group + "_DESCR, CMP_DESCR, DGD_DATE, BKG_ID");
  }
  static void ExpectRows(const std::vector<Row>& rows, const std::string& oracle,
                         const std::string& group) {
    // An empty answer is turned into no rows here, so that SplitLines never has to interpret an
    // empty text.
    const auto expected = oracle.empty() ? std::vector<std::vector<std::string>>{}
                                         : SplitLines(oracle);
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(rows[r].at("BKG_ID"), expected[r][0]);
      // The diary date at index 2 is not compared directly; it takes part through the sort order,
      // and the times start at index 3.
      EXPECT_EQ(rows[r].at(group + "_ID"), expected[r][1]);
      EXPECT_DOUBLE_EQ(std::stod(rows[r].at("SBK_START")), std::stod(expected[r][3]));
      EXPECT_DOUBLE_EQ(std::stod(rows[r].at("SBK_END")), std::stod(expected[r][4]));
      EXPECT_DOUBLE_EQ(std::stod(rows[r].at("SBK_TIME")), std::stod(expected[r][5]));
    }
  }
};

TEST_P(SubBookingsTest, AResourcesLiveBookingsSplitIntoItsDiaryDays) {
  const int32_t start = SqliteInt("SELECT CAST(MIN(BKG_START) AS INTEGER) + 10 FROM BKG WHERE BKG_STATUS = 'P'");
  // The last day is included, so the window spans 21 days.
  const int32_t end = start + 20;
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    for (const int32_t res : {2, 3}) {
      SCOPED_TRACE(res);
      std::vector<Row> rows =
          TakeRows(GetSubBookings(gateway, res, start, end, true, nullptr, false));
      // jsmith reads only his own bookings.
      const std::string extra = " AND BKG_RES_ID = " + std::to_string(res) +
                                (admin || res == 2 ? "" : " AND 1 = 0");
      // Where jsmith asks for resource 3, the condition 1 = 0 empties the oracle, and the read
      // must then give no rows either.
      ExpectRows(rows, Oracle("RES", start, end, extra), "JOB");
      if (admin || res == 2) {
        ASSERT_FALSE(rows.empty());
        // A booking over several diary days gives a row for each.
        EXPECT_GT(std::count_if(rows.begin(), rows.end(),
                                [&](const Row& r) { return r.at("BKG_ID") == rows[0].at("BKG_ID"); }),
                  1);
      }
    }
    // A resource without bookings in the window: no rows.
    EXPECT_TRUE(TakeRows(GetSubBookings(gateway, 2, 1000, 1010, true, nullptr, false)).empty());
  });
}

TEST_P(SubBookingsTest, AJobsBookingsByResourceAndOnlyTheUsersOwnJobs) {
  const int32_t start = SqliteInt("SELECT CAST(MIN(BKG_START) AS INTEGER) FROM BKG WHERE BKG_JOB_ID = 3 AND BKG_STATUS = 'P'");
  // Starts on the day of the job's first live booking and covers 28 days, so there is something to
  // find.
  const int32_t end = start + 27;
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  // The first flag turns the id 3 from a resource into a job; the last one, false, does not ask
  // whether the job is the user's own.
  std::vector<Row> rows = TakeRows(GetSubBookings(gateway, 3, start, end, false, nullptr, false));
  ExpectRows(rows, Oracle("JOB", start, end, " AND BKG_JOB_ID = 3"), "RES");
  ASSERT_FALSE(rows.empty());
  EXPECT_FALSE(rows[0].at("CGrade").empty());
  // Job 3 is Administrator's own when he manages it or is booked on it.
  const bool mine =
      Sqlite3("SELECT (SELECT COUNT(*) FROM EMS WHERE EMS_JOB_ID = 3 AND EMS_EM_RES_ID = 1) + "
              "(SELECT COUNT(*) FROM BKG WHERE BKG_JOB_ID = 3 AND BKG_RES_ID = 1 AND "
              "BKG_STATUS = 'P')") != "0";
  std::vector<Row> own = TakeRows(GetSubBookings(gateway, 3, start, end, false, nullptr, true));
  // All rows belong to one job, so the filter on own jobs keeps either all of them or none.
  EXPECT_EQ(own.size(), mine ? rows.size() : 0u);
  for (const Row& row : own) EXPECT_EQ(row.at("CIsMyJob"), "Y");
  // The selection's condition narrows the rows.
  gateway::TSelectionFields selection;
  // The field carries its table's name because the text becomes a condition in a query that joins
  // several tables.
  selection.SearchString = "RES.RES_ID = 3";
  ExpectRows(TakeRows(GetSubBookings(gateway, 3, start, end, false, &selection, false)),
             Oracle("JOB", start, end, " AND BKG_JOB_ID = 3 AND BKG_RES_ID = 3"), "RES");
}

KOV_BOOKING_READS_TRANSPORTS(SubBookingsTest);

}  // namespace
}  // namespace kov::bookingdata::reads_test
