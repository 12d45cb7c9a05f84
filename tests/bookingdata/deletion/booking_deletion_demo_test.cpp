// Deleting and splitting bookings through the real layers: the gateway's
// session over the stand-in server and the suite's demonstration database,
// in process and over TCP, as Administrator and as jsmith (who stores
// request lines of his own resource and may raise requests for it; some
// tests take his schedule edit right away), sqlite3 the oracle.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/deletion/booking_deletion.h"
#include "bookingdata/saving/booking_saving.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::deletion_test {

using testing::BookingDataTest;

class BookingDeletionDemoTest : public BookingDataTest {
 protected:
  BookingDeletionDemoTest() : BookingDataTest(testing::RequestOnlyUserSetUp()) {}

  std::string Exists(int32_t AID) {
    return Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = " + std::to_string(AID));
  }
  std::string Brqs() { return Sqlite3("SELECT COUNT(*) FROM BRQ"); }
  // The deletion lines naming the booking: status, BKG_DELETED.
  std::string DeletionLines(int32_t AID) {
    return Sqlite3("SELECT BKG_STATUS, BKG_DELETED FROM BKG WHERE BKG_BRQ_ID > 0 AND BKG_BKG_ID = " +
                   std::to_string(AID));
  }
};

TEST_P(BookingDeletionDemoTest, ADirectDeletionClearsTheLinksToTheBooking) {
  ASSERT_EQ(Sqlite3("SELECT BKG_BKG_ID FROM BKG WHERE BKG_ID = 4"), "3");
  auto admin = Admin();
  bool deleted = false, requested = false, canOnly = false;
  std::string message;
  DeleteBooking(**admin, 3, false, deleted, requested, canOnly, message, false, false, nullptr);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(requested);
  EXPECT_FALSE(canOnly);
  EXPECT_EQ(Exists(3), "0");
  EXPECT_EQ(Sqlite3("SELECT BKG_BKG_ID FROM BKG WHERE BKG_ID = 4"), "0");

  // An id below 1 is reported deleted, nothing read; a missing one is no
  // error.
  for (const int32_t id : {0, -5, 99999}) {
    SCOPED_TRACE(id);
    deleted = requested = canOnly = false;
    DeleteBooking(**admin, id, false, deleted, requested, canOnly, message, false, false, nullptr);
    EXPECT_EQ(deleted, id < 1);
    EXPECT_FALSE(requested);
  }
}

// jsmith without a schedule edit right may not delete his booking: only
// reported (and nothing written, the forecast mark written ahead of the
// deletion undone) until he confirms; then a deletion request, the
// booking kept.
TEST_P(BookingDeletionDemoTest, ARefusedDeletionBecomesARequestOnceConfirmed) {
  const std::string brqs = Brqs();
  const std::string mark = Sqlite3("SELECT IFNULL(BKG_ISFORECAST, 'null') FROM BKG WHERE BKG_ID = 9");
  auto smith = Smith({{"webScheduleEdit", ""}});
  bool deleted = false, requested = false, canOnly = false;
  std::string message;
  DeleteBooking(**smith, 9, false, deleted, requested, canOnly, message, true, false, nullptr);
  EXPECT_FALSE(deleted);
  EXPECT_FALSE(requested);
  EXPECT_TRUE(canOnly);
  EXPECT_EQ(message, kOnlyDeletionRequestText);
  EXPECT_EQ(Exists(9), "1");
  EXPECT_EQ(Brqs(), brqs);
  EXPECT_EQ(Sqlite3("SELECT IFNULL(BKG_ISFORECAST, 'null') FROM BKG WHERE BKG_ID = 9"), mark);

  deleted = requested = canOnly = false;
  DeleteBooking(**smith, 9, deleted, requested, message, true);
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(requested);
  EXPECT_EQ(Exists(9), "1");
  EXPECT_EQ(DeletionLines(9), "R|1");

  // Another resource's booking, which his record security does not let
  // him change and he may not request: the refusal is the error.
  deleted = requested = canOnly = false;
  EXPECT_THROW(
      DeleteBooking(**smith, 1, true, deleted, requested, canOnly, message, false, false, nullptr),
      Exception);
  EXPECT_FALSE(deleted || requested || canOnly);
  EXPECT_EQ(Exists(1), "1");
}

// Rights of the portal: a ghost needs the ghost edit right (and no request
// can be raised for a ghost); the edit rule refuses a deletion of more
// than the rule's time, and names its hours.
TEST_P(BookingDeletionDemoTest, ThePortalRightsDecideWhatIsDeletedDirectly) {
  {
    auto viewer = Admin({{"kvaGhostBookings", "View"}});
    bool deleted = false, requested = false, canOnly = false;
    std::string message;
    DeleteBooking(**viewer, 971, true, deleted, requested, canOnly, message, false, false,
                  nullptr);
    EXPECT_FALSE(deleted || requested || canOnly);
    EXPECT_EQ(message, kMayNotDeleteText);
    EXPECT_EQ(Exists(971), "1");
  }
  {
    auto ruled = Smith({{"webScheduleEdit", "EditOwnBkgRule"}, {"BKRQRequestResources", ""}});
    ruled->Rights().SetBkgEditRuleHours(8);
    bool deleted = false, requested = false, canOnly = false;
    std::string message;
    DeleteBooking(**ruled, 9, false, deleted, requested, canOnly, message, false, false, nullptr);
    EXPECT_FALSE(deleted || requested || canOnly);
    EXPECT_EQ(message,
              "You are not allowed to create or update a chargable booking for more than 8 hours");
    EXPECT_EQ(Exists(9), "1");
  }
}

// One transaction: a booking only requestable and unconfirmed undoes the
// other deletions and requests of the list, and their entries say so; ids
// not in BKG leave their entries alone.
TEST_P(BookingDeletionDemoTest, AListIsDeletedInOneTransaction) {
  const std::string brqs = Brqs();
  const std::string lines10 = DeletionLines(10);
  {
    // jsmith, who may not change the schedule, deletes his own request
    // line (67) directly, requests the deletion of his live booking 9 and
    // may only request that of 10.
    auto smith = Smith({{"webScheduleEdit", ""}});
    gateway::TIntArray ids{67, 9, 10, 99999};
    gateway::TBoolArray confirms{false, true, false, false};
    gateway::TBoolArray deleted{false, false, false, true};
    gateway::TBoolArray requested{false, false, false, true};
    gateway::TBoolArray canOnly{false, false, false, false};
    std::vector<std::string> messages{"", "", "", "untouched"};
    EXPECT_FALSE(DeleteBookings(**smith, ids, confirms, deleted, requested, canOnly, messages,
                                false, false));
    EXPECT_FALSE(deleted[0] || requested[0]);
    EXPECT_FALSE(deleted[1] || requested[1]);
    EXPECT_TRUE(canOnly[2]);
    EXPECT_EQ(messages[2], kOnlyDeletionRequestText);
    EXPECT_TRUE(deleted[3] && requested[3]);
    EXPECT_EQ(messages[3], "untouched");
    EXPECT_EQ(Exists(67), "1");
    EXPECT_EQ(Brqs(), brqs);
    EXPECT_EQ(DeletionLines(9), "");
    EXPECT_EQ(DeletionLines(10), lines10);

    // Confirmed, the same list is stored and every entry says what it got.
    confirms = {false, true, true, false};
    canOnly = {false, false, false, false};
    EXPECT_TRUE(DeleteBookings(**smith, ids, confirms, deleted, requested, canOnly, messages,
                               false, false));
    EXPECT_TRUE(deleted[0]);
    EXPECT_TRUE(requested[1] && requested[2]);
    EXPECT_EQ(Exists(67), "0");
    EXPECT_EQ(DeletionLines(9), "R|1");
    EXPECT_EQ(DeletionLines(10), lines10 + (lines10.empty() ? "" : "\n") + "R|1");
  }
  auto admin = Admin();
  gateway::TIntArray ids{1, 2};
  gateway::TBoolArray confirms{false, false}, deleted{false, false}, requested{false, false},
      canOnly{false, false};
  std::vector<std::string> messages{"", ""};
  EXPECT_TRUE(
      DeleteBookings(**admin, ids, confirms, deleted, requested, canOnly, messages, false, false));
  EXPECT_EQ(Exists(1) + Exists(2), "00");
  gateway::TBoolArray tooFew{false};
  EXPECT_THROW(
      DeleteBookings(**admin, ids, tooFew, deleted, requested, canOnly, messages, false, false),
      Exception);
}

// A deletion refused on the way writes nothing, in the caller's open
// transaction as in its own: a ghost the user may not delete keeps its
// forecast mark and change count though the caller commits its other
// deletion; a booking the portal rights let jsmith delete but his record
// rights do not (his resource's row rule read, add and change, no delete)
// becomes a request, and the booking referring to it keeps its link.
TEST_P(BookingDeletionDemoTest, ARefusedDeletionWritesNothing) {
  const std::string row =
      "SELECT IFNULL(BKG_ISFORECAST, 'null'), BKG_CHANGE_COUNT, IFNULL(BKG_BKG_ID, 0) FROM BKG "
      "WHERE BKG_ID = ";
  {
    const std::string ghost = Sqlite3(row + "971");
    auto viewer = Admin({{"kvaGhostBookings", "View"}});
    (*viewer)->StartTransaction();
    bool deleted = false, requested = false, canOnly = false;
    std::string message;
    DeleteBooking(**viewer, 971, true, deleted, requested, canOnly, message, true, false, nullptr);
    EXPECT_FALSE(deleted || requested || canOnly);
    EXPECT_EQ(message, kMayNotDeleteText);
    DeleteBooking(**viewer, 2, true, deleted, requested, canOnly, message, true, false, nullptr);
    EXPECT_TRUE(deleted);
    (*viewer)->Commit();
    EXPECT_EQ(Sqlite3(row + "971"), ghost);
    EXPECT_EQ(Exists(2), "0");
  }
  Sqlite3Write("UPDATE TAC SET TAC_LEVEL = 7 WHERE TAC_ROL_ID = 3 AND TAC_FLD = 'BKG_RES_ID'");
  Sqlite3Write("UPDATE BKG SET BKG_BKG_ID = 10 WHERE BKG_ID = 11");
  Sqlite3Write("UPDATE BKG SET BKG_BKG_ID = 12 WHERE BKG_ID = 13");
  auto smith = Smith({{"webScheduleEdit", "EditOwn"}});
  for (const bool callers : {true, false}) {
    SCOPED_TRACE(callers ? "in the caller's transaction" : "in its own");
    const int32_t id = callers ? 10 : 12;
    const std::string booking = Sqlite3(row + std::to_string(id));
    const std::string referring = Sqlite3(row + std::to_string(id + 1));
    if (callers) (*smith)->StartTransaction();
    bool deleted = false, requested = false, canOnly = false;
    std::string message;
    DeleteBooking(**smith, id, true, deleted, requested, canOnly, message, true, false, nullptr);
    if (callers) (*smith)->Commit();
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(requested);
    EXPECT_EQ(Sqlite3(row + std::to_string(id)), booking);
    EXPECT_EQ(Sqlite3(row + std::to_string(id + 1)), referring);
    EXPECT_EQ(DeletionLines(id), "R|1");
  }
}

// Two Administrator sessions on one booking at once: the second to commit
// is refused with the server's answer and stores nothing of its
// transaction, whether both delete the booking or one updates what the
// other deletes; the first one's change stands.
TEST_P(BookingDeletionDemoTest, TwoSessionsOnOneBookingOneWins) {
  auto first = Admin();
  auto second = Admin();
  const std::string notes = "SELECT IFNULL(BKG_NOTES, '') FROM BKG WHERE BKG_ID = ";
  auto expectRefusedCommit = [](testing::TUserGateway& AGateway) {
    AGateway.MakeCurrent();
    try {
      AGateway->Commit();
      ADD_FAILURE() << "the stale transaction was committed";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Commit failed changes not posted - ", 0), 0u)
          << e.what();
    }
  };
  auto remove = [](testing::TUserGateway& AGateway, int32_t AID) {
    AGateway.MakeCurrent();
    bool deleted = false, requested = false;
    std::string message;
    DeleteBooking(*AGateway, AID, deleted, requested, message, false);
    return deleted;
  };
  auto annotate = [](testing::TUserGateway& AGateway, int32_t AID) {
    AGateway.MakeCurrent();
    std::unique_ptr<gateway::TBookingData> booking = GetBooking(*AGateway, AID, false);
    booking->Notes = "changed meanwhile";
    bool requested = false;
    UpdateBooking(*AGateway, *booking, requested, 0);
  };

  // Both delete booking 5; the second also deleted 6 in its transaction.
  second->MakeCurrent();
  (*second)->StartTransaction();
  EXPECT_TRUE(remove(*second, 5));
  EXPECT_TRUE(remove(*second, 6));
  EXPECT_TRUE(remove(*first, 5));
  expectRefusedCommit(*second);
  EXPECT_EQ(Exists(5) + Exists(6), "01");
  // Asked again, the booking is gone: nothing to delete, and no error.
  EXPECT_FALSE(remove(*second, 5));

  // One updates booking 7 in its transaction while the other deletes it.
  second->MakeCurrent();
  (*second)->StartTransaction();
  annotate(*second, 7);
  EXPECT_TRUE(remove(*first, 7));
  expectRefusedCommit(*second);
  EXPECT_EQ(Exists(7), "0");

  // One deletes booking 8 in its transaction while the other updates it.
  second->MakeCurrent();
  (*second)->StartTransaction();
  EXPECT_TRUE(remove(*second, 8));
  annotate(*first, 8);
  expectRefusedCommit(*second);
  EXPECT_EQ(Sqlite3(notes + "8"), "changed meanwhile");
}

TEST_P(BookingDeletionDemoTest, ABookingSplitsIntoTwo) {
  auto admin = Admin();
  std::string message;
  SplitBooking(**admin, 68, 0, 0, 0, message);
  EXPECT_EQ(message, "");
  const std::string halves = Sqlite3(
      "SELECT BKG_RES_ID, BKG_JOB_ID, " + testing::SqlTime("BKG_START") + ", " +
      testing::SqlTime("BKG_END") + " FROM BKG WHERE BKG_ID = 68 OR (BKG_RES_ID = 1 AND BKG_JOB_ID "
      "= 2 AND BKG_ID > 973) ORDER BY BKG_START");
  EXPECT_EQ(halves,
            "1|2|2027-06-07 09:00|2027-06-09 17:30\n1|2|2027-06-10 09:00|2027-06-11 17:30")
      << halves;

  SplitBooking(**admin, 99999, 0, 0, 0, message);
  EXPECT_EQ(message, "Booking record for id: 99999 could not be found");

  // jsmith may only request: both halves of his live booking become
  // requests and the booking (14) stays as it was; of his request line (67) the
  // first half rewrites the line and the second is a request of its own.
  const std::string row = "SELECT BKG_START, BKG_END, BKG_TIME FROM BKG WHERE BKG_ID = ";
  const std::string before = Sqlite3(row + "14");
  const int32_t brqs = std::stoi(Brqs());
  auto smith = Smith({{"webScheduleEdit", ""}});
  message.clear();
  SplitBooking(**smith, 14, 0, 0, 0, message);
  EXPECT_EQ(message, kSplitRequestsText);
  EXPECT_EQ(Sqlite3(row + "14"), before);
  EXPECT_EQ(Brqs(), std::to_string(brqs + 2));

  message.clear();
  SplitBooking(**smith, 67, 0, 0, 0, message);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Sqlite3("SELECT " + testing::SqlTime("BKG_END") + ", BKG_STATUS, BKG_BRQ_ID FROM BKG "
                    "WHERE BKG_ID = 67"),
            "2027-03-03 17:30|R|1");
  EXPECT_EQ(Brqs(), std::to_string(brqs + 3));
}

// A ghost request line split in two: the first half rewrites the line, the
// second becomes a request of its own, which is sent to ghosting once the
// split is stored (ghosting reads the request from the server).
TEST_P(BookingDeletionDemoTest, TheSecondHalfOfAGhostIsGhosted) {
  Sqlite3Write(
      "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_SUBMIT, BRQ_RES_ID, "
      "BRQ_ORIGINATOR_RES_ID) VALUES (951, 'G', 2, 'Administrator', 46399, 1, 1)");
  Sqlite3Write(
      "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_TIME, "
      "BKG_LOADING, BKG_STATUS, BKG_GHOST, BKG_BRQ_ID) VALUES "
      "(980, 46447.375, 46451.708333, 1, 1, 2400, 100, 'R', 'G', 951)");
  auto admin = Admin();
  std::string message;
  SplitBooking(**admin, 980, 0, 0, 0, message);
  EXPECT_EQ(message, "");
  EXPECT_EQ(Sqlite3("SELECT " + testing::SqlTime("BKG_END") + " FROM BKG WHERE BKG_ID = 980"),
            "2027-03-03 17:30");
  // The second half's request, ghosted: its line and the ghost booking.
  EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID > 951"), "G");
  EXPECT_EQ(Sqlite3("SELECT BKG_STATUS, IFNULL(BKG_GHOST, ''), " + testing::SqlTime("BKG_START") +
                    " FROM BKG WHERE BKG_BRQ_ID > 951 ORDER BY BKG_ID"),
            "R||2027-03-04 09:00\nP|G|2027-03-04 09:00");
}

TEST_P(BookingDeletionDemoTest, ABookingGoingLiveSettlesItsTeamRequest) {
  auto admin = Admin();
  LiveRoleBookings(**admin, 1, 972);
  EXPECT_EQ(Sqlite3("SELECT BKG_ID, BKG_GHOST FROM BKG WHERE BKG_TMR_ID = 1 ORDER BY BKG_ID"),
            "971|C\n972|C");
  LiveRoleBookings(**admin, 1, 972);
  EXPECT_EQ(Sqlite3("SELECT BKG_ID, BKG_GHOST FROM BKG WHERE BKG_TMR_ID = 1 ORDER BY BKG_ID"),
            "971|C\n972|C");
}

KOV_BOOKINGDATA_TRANSPORTS(BookingDeletionDemoTest);

}  // namespace kov::bookingdata::deletion_test
