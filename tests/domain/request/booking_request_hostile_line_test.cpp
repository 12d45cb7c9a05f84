// A request line from jsmith (bookings of resource 2 only).
//
// A deletion line is a copy of the booking it removes, and the approver
// decides on what the copy shows. jsmith keeps its line 67 (resource 2,
// job 2, March 2027) as it is and only points its BKG_BKG_ID at booking 17
// (resource 3, job 4, November 2026), which jsmith may not even see: making
// the request live must not delete a booking the line does not describe,
// nor confirm the request as if it had.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bookings/team_log/team_log.h"
#include "domain/booking/booking.h"
#include "domain/request/booking_request.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "support/error_of.h"

namespace kov::domain::testing {
namespace {

class BookingRequestHostileLineTest : public RestoringDomainDemoTest {
 protected:
  BookingRequestHostileLineTest() { bookings::RegisterTeamLog(); }
};

TEST_P(BookingRequestHostileLineTest, ADeletionLineDeletesOnlyTheBookingItDescribes) {
  LogOn("jsmith", kUserPassword);
  {
    std::shared_ptr<TBooking> line = TBooking::getBooking(TBooking::findEntity(67));
    ASSERT_NE(line, nullptr);
    line->setAttributeValue("BKG_DELETED", core::Variant(int32_t{1}), false);
    line->setAttributeValue("BKG_BKG_ID", core::Variant(int32_t{17}), false);
    line->storeToRepository(true);
  }
  const std::string described =
      "SELECT BKG_RES_ID || '/' || BKG_JOB_ID || '/' || BKG_START FROM BKG WHERE BKG_ID = ";
  ASSERT_NE(Sqlite3(described + "67"), Sqlite3(described + "17"));
  LogOn("Administrator", kAdminPassword);
  const std::string error = test_support::ErrorOf([] {
    TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(1))
        ->liveRequest(true);
  });
  EXPECT_NE(error.find("Booking id = 17 named by the deletion line 67 cannot be deleted"),
            std::string::npos)
      << error;
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 17"), "1")
      << "the approver saw a line for resource 2, job 2, and booking 17 of resource 3 went";
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 1"), "S");
  EXPECT_EQ(Sqlite3("SELECT BKG_BKG_ID FROM BKG WHERE BKG_ID = 67"), "17");
}

// A line names its request in BKG_BRQ_ID: jsmith may not point its line
// at a request that does not exist.
TEST_P(BookingRequestHostileLineTest, ALineCannotNameARequestThatDoesNotExist) {
  LogOn("jsmith", kUserPassword);
  ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ WHERE BRQ_ID = 2"), "0");
  const std::string error = test_support::ErrorOf([] {
    std::shared_ptr<TBooking> line = TBooking::getBooking(TBooking::findEntity(67));
    line->setAttributeValue("BKG_BRQ_ID", core::Variant(int32_t{2}), false);
    line->storeToRepository(true);
  });
  EXPECT_NE(error, test_support::kNoError);
  EXPECT_EQ(Sqlite3("SELECT BKG_BRQ_ID FROM BKG WHERE BKG_ID = 67"), "1");
}

// A new line goes only into a request the user may update: with a row
// rule that leaves jsmith request 1 to change and request 900 to read, a
// copy of its line 67 is added to request 1 but refused in request 900,
// which keeps its three lines.
TEST_P(BookingRequestHostileLineTest, ANewLineGoesOnlyIntoARequestTheUserMayUpdate) {
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (3, 'BRQ', '', 'BRQ_ID', '1', 15), (3, 'BRQ', '', 'BRQ_ID', '*', 1)");
  LogOn("jsmith", kUserPassword);
  const struct {
    int32_t request;
    const char* lines;  // the request's line count after the store
    bool refused;
  } cases[] = {{900, "3", true}, {1, "2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string error = test_support::ErrorOf([&] {
      std::shared_ptr<TBooking> line = TBooking::getBooking(
          TBooking::getBooking(TBooking::findEntity(67))->getDuplicateBooking());
      line->setId(0);
      line->setAttributeValue("BKG_BRQ_ID", core::Variant(c.request), false);
      line->storeToRepository(true);
    });
    if (c.refused)
      EXPECT_NE(error.find("may not add the row to record 900 of table BRQ"), std::string::npos)
          << error;
    else
      EXPECT_EQ(error, test_support::kNoError);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = " + std::to_string(c.request)),
              c.lines);
  }
}

// A deletion line whose booking is already gone (removed by someone else
// since the request was made) asks for nothing left to do: the decision
// goes on with the warning, the request is confirmed and the line no
// longer names the booking. Only a booking that is there and may not go
// (hidden, or not the one the line describes) fails the decision.
TEST_P(BookingRequestHostileLineTest, ADeletionLineWhoseBookingIsGoneStillDecides) {
  LogOn("jsmith", kUserPassword);
  {
    std::shared_ptr<TBooking> line = TBooking::getBooking(TBooking::findEntity(67));
    ASSERT_NE(line, nullptr);
    line->setAttributeValue("BKG_DELETED", core::Variant(int32_t{1}), false);
    line->setAttributeValue("BKG_BKG_ID", core::Variant(int32_t{9}), false);
    line->storeToRepository(true);
  }
  Sqlite3Write(
      "DELETE FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 9; "
      "DELETE FROM BKG WHERE BKG_ID = 9");
  ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 9"), "0");
  LogOn("Administrator", kAdminPassword);
  LogCapture log;
  const std::string error = test_support::ErrorOf([] {
    TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(1))
        ->liveRequest(true);
  });
  EXPECT_EQ(error, test_support::kNoError);
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 1"), "C");
  EXPECT_EQ(Sqlite3("SELECT coalesce(BKG_BKG_ID, 0) FROM BKG WHERE BKG_ID = 67"), "0");
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                      "TBookingRequestEntity.liveRequest.liveBookingRequestForDeletion: Trying to "
                      "delete booking which not exist in repository BKG_ID = 9"));
}

// Two deletion lines of one request name the same live booking, both
// describing it: the first line deletes it, the second finds it gone by
// this very decision. The decision goes on: the booking goes once, the
// request is confirmed and neither line names the booking any more.
TEST_P(BookingRequestHostileLineTest, TwoDeletionLinesNamingOneBookingDecideOnce) {
  const std::string describe17 =
      "(BKG_RES_ID, BKG_JOB_ID, BKG_START, BKG_END) = (SELECT BKG_RES_ID, BKG_JOB_ID, "
      "BKG_START, BKG_END FROM BKG WHERE BKG_ID = 17), BKG_DELETED = 1, BKG_BKG_ID = 17";
  Sqlite3Write("UPDATE BKG SET " + describe17 +
               " WHERE BKG_ID = 67; "
               "CREATE TEMP TABLE copy AS SELECT * FROM BKG WHERE BKG_ID = 67; "
               "UPDATE copy SET BKG_ID = 5001; INSERT INTO BKG SELECT * FROM copy;");
  ASSERT_EQ(Sqlite3("SELECT group_concat(BKG_ID) FROM BKG WHERE BKG_BRQ_ID = 1 AND "
                    "BKG_DELETED = 1 AND BKG_BKG_ID = 17"),
            "67,5001");
  LogOn("Administrator", kAdminPassword);
  const std::string error = test_support::ErrorOf([] {
    TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(1))
        ->liveRequest(true);
  });
  EXPECT_EQ(error, test_support::kNoError);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 17"), "0");
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 1"), "C");
  EXPECT_EQ(Sqlite3("SELECT group_concat(coalesce(BKG_BKG_ID, 0)) FROM BKG WHERE BKG_ID IN "
                    "(67, 5001)"),
            "0,0");
}

// A user who may add requests but not change them (a row rule at read and
// insert) still submits a new request with its lines: the lines go into
// the request the same store has just added, not into someone's request.
TEST_P(BookingRequestHostileLineTest, AUserWhoMayOnlyAddRequestsSubmitsOneWithItsLines) {
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (3, 'BRQ', '', 'BRQ_ID', '*', 3)");
  LogOn("jsmith", kUserPassword);
  auto request = TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::NewInstance());
  const std::string error = test_support::ErrorOf([&] {
    auto booking = TBooking::getBooking(TBooking::findEntity(9));
    booking->setNonWork(1);
    request->requestBookingAmendment(*booking, "Weekend work");
    request->setAuthUsrID(0);
    request->storeToRepository(true);
  });
  EXPECT_EQ(error, test_support::kNoError);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = (SELECT MAX(BRQ_ID) FROM BRQ) "
                    "AND BKG_BRQ_ID > 902"),
            "2");
}

// The requests jsmith added are its to give lines only while the
// transaction that added them is open: one committed before, or one rolled
// back (whose id the Administrator's next request may then take), takes no
// new line in a later transaction.
TEST_P(BookingRequestHostileLineTest, ALineCannotJoinARequestAddedInAnEarlierTransaction) {
  Sqlite3Write(
      "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
      "VALUES (3, 'BRQ', '', 'BRQ_ID', '*', 3)");
  auto addRequest = [](bool ownTransaction) {
    auto request = TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::NewInstance());
    request->setAuthUsrID(0);
    request->storeToRepository(ownTransaction);
    return request->getId();
  };
  auto addLine = [](int32_t request) {
    return test_support::ErrorOf([&] {
      std::shared_ptr<TBooking> line = TBooking::getBooking(
          TBooking::getBooking(TBooking::findEntity(67))->getDuplicateBooking());
      line->setId(0);
      line->setAttributeValue("BKG_BRQ_ID", core::Variant(request), false);
      line->storeToRepository(true);
    });
  };
  LogOn("jsmith", kUserPassword);
  const int32_t committed = addRequest(true);
  ASSERT_GT(committed, 0);
  session_->StartTransaction(true);
  const int32_t rolledBack = addRequest(false);
  session_->Rollback();
  ASSERT_GT(rolledBack, 0);
  LogOn("Administrator", kAdminPassword);
  const int32_t others = addRequest(true);
  LogOn("jsmith", kUserPassword);
  for (const int32_t request : {committed, others}) {
    SCOPED_TRACE(request);
    const std::string error = addLine(request);
    EXPECT_NE(error.find("may not add the row to record " + std::to_string(request) +
                         " of table BRQ"),
              std::string::npos)
        << error;
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_BRQ_ID = " + std::to_string(request)),
              "0");
  }
}

KOV_DOMAIN_TRANSPORTS(BookingRequestHostileLineTest);

}  // namespace
}  // namespace kov::domain::testing
