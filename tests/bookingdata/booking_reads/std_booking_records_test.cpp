// The standard booking records through the stand-in server: the column set,
// the record made from each row, and the reads by id as each user may see
// them, against the same rows asked of sqlite3.

#include <gtest/gtest.h>

#include "booking_reads_fixture.h"
#include "bookingdata/field_tables/booking_field_tables.h"
#include "bookingdata/records/std_booking_records.h"
#include "database/session.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "sql/sql_object.h"

namespace kov::bookingdata::reads_test {
namespace {

// Covers the path from a standard booking query to booking records. GetBookingsByIds is checked
// field by field against sqlite3 for both users, and then the steps are taken by hand:
// AddStdBkgFields puts the columns on a SQL object, a query generated from it is opened, and
// SetStdBkgObj makes a record from the current row. What a record says depends on which columns
// the query brought, so the same booking can be marked differently by the two routes.
class StdBookingRecordsTest : public BookingReadsTest {};

TEST_P(StdBookingRecordsTest, BookingsByIdsAreTheRowsTheUserMayRead) {
  const int32_t own = SqliteInt("SELECT MIN(BKG_ID) FROM BKG WHERE BKG_RES_ID = 2 AND BKG_STATUS = 'P'");
  // The job must have a client, because its id is later read with std::stoi, which throws on an
  // empty cell.
  const int32_t other = SqliteInt(
      "SELECT MIN(BKG_ID) FROM BKG JOIN JOB ON JOB_ID = BKG_JOB_ID WHERE BKG_RES_ID = 3 AND "
      "JOB_CLT_ID IS NOT NULL AND BKG_STATUS = 'P'");
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    // 0 and -4 are no booking ids and are passed over. Administrator gets both real bookings,
    // while jsmith gets only his own, without an error for the other.
    BookingArray bookings = GetBookingsByIds(gateway, {other, 0, own, -4});
    ASSERT_EQ(bookings.size(), admin ? 2u : 1u);
    for (const auto& b : bookings) {
      SCOPED_TRACE(b->getID());
      const std::string id = std::to_string(b->getID());
      // Selected by BKG_ID, so the first line is the only one wanted. Only JOB_CODE is guarded
      // against null; client, component and booking type must be present for the conversions below
      // to succeed.
      const auto cells = SplitLines(Sqlite3(
          "SELECT BKG_RES_ID, BKG_JOB_ID, RES_DESCR, JOB_DESCR, COALESCE(JOB_CODE, ''), "
          "CLT_ID, CLT_DESCR, CMP_DESCR, BKG_CMP_ID, BTY_DESCR, BKG_BTY_ID, BKG_TIME, "
          "BKG_LOADING, BKG_STATUS, CASE WHEN CLT_CODE = 'INT' THEN 1 ELSE 0 END "
          "FROM BKG JOIN RES ON RES_ID = BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID "
          "LEFT JOIN CLT ON CLT_ID = JOB_CLT_ID LEFT JOIN CMP ON CMP_ID = BKG_CMP_ID "
          "LEFT JOIN BTY ON BTY_ID = BKG_BTY_ID WHERE BKG_ID = " + id))[0];
      EXPECT_EQ(b->getResID(), std::stoi(cells[0]));
      EXPECT_EQ(b->getJobID(), std::stoi(cells[1]));
      EXPECT_EQ(b->getResName(), cells[2]);
      EXPECT_EQ(b->getJobName(), cells[3]);
      EXPECT_EQ(b->getJobCode(), cells[4]);
      EXPECT_EQ(b->JobClientID, std::stoi(cells[5]));
      EXPECT_EQ(b->JobClientName, cells[6]);
      EXPECT_EQ(b->getComponent(), cells[7]);
      EXPECT_EQ(b->getCompID(), std::stoi(cells[8]));
      EXPECT_EQ(b->getPriority(), cells[9]);
      EXPECT_EQ(b->getBTYID(), std::stoi(cells[10]));
      EXPECT_DOUBLE_EQ(b->getBookTime(), std::stod(cells[11]));
      // A record fresh from the database starts with its original time equal to its current time.
      EXPECT_DOUBLE_EQ(b->OrigBkgTime, b->getBookTime());
      EXPECT_DOUBLE_EQ(b->Loading, std::stod(cells[12]));
      EXPECT_EQ(b->Status, cells[13]);
      // Describes the booking and not the connected user: it is true when the job's client has the
      // code INT. A job without a client falls to the ELSE and gives false.
      EXPECT_EQ(b->IsAdmin, cells[14] == "1");
      EXPECT_FALSE(b->IsBrq);
      EXPECT_FALSE(b->IsGhost);
      // UseJAS is off: no activity code.
      EXPECT_EQ(b->JasID, -1);
      EXPECT_EQ(b->JasName, "");
      // The booking-type scheme's colour of the booking.
      EXPECT_FALSE(b->ColSchemeVal.empty());
    }
    if (!admin) {
      EXPECT_EQ(bookings[0]->getID(), own);
    }
    EXPECT_TRUE(GetBookingsByIds(gateway, {}).empty());
    // A list with no usable id gives the same empty result as an empty list.
    EXPECT_TRUE(GetBookingsByIds(gateway, {0, -1}).empty());
  });
}

TEST_P(StdBookingRecordsTest, RequestLinesAndGhostsAreMarked) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  // 900 is a request line (status R); 904 a ghost of a ghosted request.
  BookingArray bookings = GetBookingsByIds(gateway, {900, 904});
  // The loop treats whatever is not 900 as the ghost, so the number of records has to be certain
  // first.
  ASSERT_EQ(bookings.size(), 2u);
  for (const auto& b : bookings) {
    if (b->getID() == 900) {
      EXPECT_TRUE(b->IsBrq);
      EXPECT_EQ(b->Status, "R");
    } else {
      EXPECT_TRUE(b->IsGhost);
      // Without the request's status the ghost is no request line.
      EXPECT_FALSE(b->IsBrq);
    }
  }
  // With BRQ_STATUS joined, the ghost of a ghosted request ("G") is one.
  database::TQ3Database& session = *gateway.Database();
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("BKG", "BKG");
  // The standard columns go on after BKG has been added, and the request's table is joined to the
  // same object afterwards.
  AddStdBkgFields(gateway, *object, "Default", sql::sjInner);
  object->AddSQLTable("BRQ", "BRQ");
  // An outer join, so that a booking without a request would keep its row.
  object->AddSQLJoin("BKG", "BKG_BRQ_ID", "BRQ", "BRQ_ID", sql::sjLeftOuter);
  object->AddSQLField("BRQ", "BRQ_STATUS");
  object->AddSQLField("BKG", "BKG_DELETED");
  object->SetCondition("BKG_ID IN (902, 904)");
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  // Declared after query and therefore destroyed before it, so the query still exists when this
  // object finishes with it.
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  int seen = 0;
  // Counts the rows because the checks sit inside the loop: an empty dataset would otherwise pass
  // without testing anything.
  for (; !ds.Eof(); ds.Next(), ++seen) {
    // The flag true limits the record to the booking's own columns, which is why the resource name
    // and the client keep their defaults further down.
    std::unique_ptr<gateway::TBookingData> b = SetStdBkgObj(ds, true);
    const std::string id = std::to_string(b->getID());
    // A null flag prints as something other than 1, so such a booking is expected to count as not
    // deleted.
    EXPECT_EQ(b->Deleted, Sqlite3("SELECT BKG_DELETED FROM BKG WHERE BKG_ID = " + id) == "1");
    if (b->getID() == 904) {
      // The same booking 904 was no request line above. The difference is BRQ_STATUS, which this
      // query brings and GetBookingsByIds does not.
      EXPECT_TRUE(b->IsBrq);
      EXPECT_EQ(b->BrqStatus, Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 901"));
    }
    // Only the booking's own columns were read.
    EXPECT_EQ(b->getResName(), "");
    EXPECT_EQ(b->JobClientID, 0);
  }
  EXPECT_EQ(seen, 2);
}

TEST_P(StdBookingRecordsTest, ARowWithoutTheRequiredColumnsIsRefused) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  std::vector<std::string> order{"BKG_ID"};
  // Asks for the id, dates and job but leaves out BKG_RES_ID, so exactly one of the needed columns
  // is missing.
  std::unique_ptr<sql::Tq3Query> query =
      GetTableQuery(gateway, "BKG", {"BKG_ID", "BKG_START", "BKG_END", "BKG_JOB_ID"},
                    "BKG_ID = 1", &order, sql::ssSort);
  ASSERT_NE(query, nullptr);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = gateway::TGetDbData::QueryDataset(*query);
  // There must be a row to read, or the exception below could come from an empty dataset instead
  // of the missing column.
  ASSERT_FALSE(ds.Eof());
  // BKG_RES_ID is missing; only the booking's own columns are asked for.
  EXPECT_THROW(SetStdBkgObj(ds, true), std::exception);
}

KOV_BOOKING_READS_TRANSPORTS(StdBookingRecordsTest);

}  // namespace
}  // namespace kov::bookingdata::reads_test
