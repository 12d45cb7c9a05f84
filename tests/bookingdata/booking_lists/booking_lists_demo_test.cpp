// The booking lists of resources or jobs and the editable record query
// through the stand-in server over the demonstration database, in process
// and over TCP, as jsmith and as Administrator. sqlite3 is the oracle.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookingdata/booking_lists/booking_lists.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "wall_chart/planner_reads_fixture.h"

namespace kov::bookingdata::testing {
namespace {

// Checks the booking lists and the editable record against sqlite3's answers from the same
// database. ListIds reduces a list to its ids in list order, so one comparison with OracleRows
// covers which rows came, in what order, and which rows jsmith must not get. SetUp takes a range
// of days from booking 9 before each test body, and Window() puts the same range into the oracle's
// SQL, so the calls and the oracle must go on sharing start_ and end_.
std::vector<std::string> ListIds(const BookingArray& list) {
  std::vector<std::string> ids;
  for (const auto& b : list) ids.push_back(std::to_string(b->getID()));
  return ids;
}

class BookingListsTest : public PlannerReadsTest {
 protected:
  void SetUp() override {
    start_ = std::stod(Sqlite3("SELECT CAST(BKG_START AS INTEGER) FROM BKG WHERE BKG_ID = 9"));
    end_ = start_ + 60;
  }
  // A booking counts when its first day is not after end_ and its end is not before start_. The
  // SQL cast drops the time of day, so a booking that starts at 09:00 on the last day (end_ +
  // 0.375) still counts. start_ is a whole day and end_ is 60 more, so the casts to int lose
  // nothing.
  std::string Window() const {
    return " AND CAST(BKG_START AS INTEGER) <= " + std::to_string(static_cast<int>(end_)) +
           " AND BKG_END >= " + std::to_string(static_cast<int>(start_));
  }
  double start_ = 0;
  double end_ = 0;
};

// Resource 3's bookings come before resource 2's, each by job name and
// start; the jobs of the first resource read are counted.
TEST_P(BookingListsTest, WallchartBookingsComeInTheCallersOrder) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    int32_t current = -1;
    int32_t projects = 0;
    const BookingArray list = GetWallchartBookings(gw, {3, 2}, start_, end_, true, false, current,
                                                   projects, 0, "Default", nullptr, true, false,
                                                   false);
    const std::string who = admin ? "" : " AND BKG_RES_ID = 2";
    EXPECT_EQ(ListIds(list),
              OracleRows("SELECT BKG_ID FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE "
                         "BKG_RES_ID IN (3, 2) AND BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D')" +
                         Window() + who +
                         " ORDER BY CASE BKG_RES_ID WHEN 3 THEN 0 ELSE 1 END, JOB_DESCR, "
                         "BKG_START"));
    // jsmith gets no rows of resource 3, so the first resource read, and with it the job count
    // checked next, is resource 2 for him.
    EXPECT_EQ(current, admin ? 3 : 2);
    EXPECT_EQ(std::to_string(projects),
              Sqlite3("SELECT COUNT(DISTINCT BKG_JOB_ID) FROM BKG WHERE BKG_RES_ID = " +
                      std::string(admin ? "3" : "2") +
                      " AND BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D')" + Window()));
    // An empty id list means no bookings, not bookings without a resource filter.
    EXPECT_TRUE(GetWallchartBookings(gw, {}, start_, end_, true, false, current, projects, 0,
                                     "Default", nullptr, true, false, false)
                    .empty());
  });
}

TEST_P(BookingListsTest, BookingsOfJobsSortByTheResourcesFieldAndRefuseOtherNames) {
  AsEachUser([&](gateway::TGetDbData& gw, bool admin) {
    const BookingArray list =
        GetBookings(gw, {1}, start_, end_, false, "RES_OFFICE", true, true, core::q3oAsc, "Default");
    EXPECT_EQ(ListIds(list),
              OracleRows("SELECT BKG_ID FROM BKG JOIN RES ON RES_ID = BKG_RES_ID WHERE "
                         "BKG_JOB_ID = 1 AND BKG_STATUS = 'P' AND BKG_GHOST IN ('C', 'D')" +
                         Window() + (admin ? "" : " AND BKG_RES_ID = 2") +
                         " ORDER BY RES_DESCR, BKG_START"));
    // The sort name must match a field exactly: an unknown name, a known name with SQL after it
    // and a known name in lower case all throw.
    for (const char* bad : {"NO_SUCH", "RES_OFFICE; DELETE FROM BKG", "res_office"}) {
      SCOPED_TRACE(bad);
      EXPECT_THROW(GetBookings(gw, {1}, start_, end_, false, bad, true, true, core::q3oAsc,
                               "Default"),
                   Exception);
    }
  });
}

// Mandatory columns first, the id always, a hidden column never.
TEST_P(BookingListsTest, TheEditableRecordHasMandatoryColumnsFirstAndTheId) {
  AsEachUser([&](gateway::TGetDbData& gw, bool) {
    std::unique_ptr<sql::Tq3Query> query = GetEditableDataSet(gw, "BKG", 12, true);
    // Hands the query back when the body ends; ds refers into the query, so it may be used only
    // until then.
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
    std::vector<std::string> columns;
    for (int32_t i = 0; i < ds.FieldCount(); ++i) columns.push_back(ds.Fields(i).FieldName());
    ASSERT_GE(columns.size(), 5u);
    // The size check above keeps begin() + 4 inside the list. The four names are sorted because
    // only their place before the other columns matters, not their order among themselves. The
    // comparison holds only while FLD marks exactly four BKG columns as MND.
    std::vector<std::string> first(columns.begin(), columns.begin() + 4);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, OracleRows("SELECT FLD_NAME FROM FLD WHERE FLD_TBL = 'BKG' AND FLD_ATTRIBUTE = "
                                "'MND' ORDER BY 1"));
    EXPECT_NE(std::find(columns.begin(), columns.end(), "BKG_ID"), columns.end());
    EXPECT_EQ(std::find(columns.begin(), columns.end(), "BKG_CLIENT_UUID"), columns.end());
    ds.First();
    EXPECT_EQ(ds.FieldByName("BKG_ID").AsInteger(), 12);
    // The table argument must be a bare table name: an alias and a second table after it throw,
    // for Administrator too.
    EXPECT_THROW(GetEditableDataSet(gw, "BKG B, USR", 12, true), Exception);
  });
}

}  // namespace

KOV_BOOKINGDATA_TRANSPORTS(BookingListsTest);

}  // namespace kov::bookingdata::testing
