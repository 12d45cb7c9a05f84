// The forecast grid's booking writes through the real layers: the
// gateway's session over the stand-in server and the suite's demonstration
// database, in process and over TCP, as Administrator and as jsmith (who
// may write request lines of his own resource but no live booking),
// sqlite3 the oracle. Resources 1 to 7 work Monday to Friday, 09:00 to
// 17:30 (510 minutes).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookingdata/forecast_writes/forecast_booking_writes.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::forecast_writes_test {

using testing::At;
using testing::BookingDataTest;
using testing::SqlTime;

std::unique_ptr<gateway::TBookingData> Booking(int32_t AResID, int32_t AJobID,
                                               const std::string& AFrom, const std::string& ATo,
                                               double AMinutes) {
  auto b = std::make_unique<gateway::TBookingData>(AResID, AJobID, At(AFrom), At(ATo));
  b->setID(-1);
  b->setBookTime(AMinutes);
  b->Loading = 100;
  return b;
}

class ForecastWritesDemoTest : public BookingDataTest {
 protected:
  ForecastWritesDemoTest() : BookingDataTest(testing::RequestOnlyUserSetUp()) {}
  std::string Counts() {
    return Sqlite3("SELECT (SELECT COUNT(*) FROM BKG), (SELECT COUNT(*) FROM BRQ)");
  }
};

TEST_P(ForecastWritesDemoTest, ABookingWithNoWorkingDayIsMarkedNonWorking) {
  auto admin = Admin();
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    bool nonWork;
  };
  const Case cases[] = {
      {"Friday 09:00 to Monday 09:00: Friday works", "2027-03-05 09:00", "2027-03-08 09:00", false},
      {"Saturday 09:00 to Monday 00:00", "2027-03-06 09:00", "2027-03-08 00:00", true},
      {"one Saturday", "2027-03-06 09:00", "2027-03-06 12:00", true},
      {"one Monday", "2027-03-08 09:00", "2027-03-08 12:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = Booking(1, 2, c.from, c.to, 60);
    CheckForecastWorkingTime(**admin, *b);
    EXPECT_EQ(b->NonWork, c.nonWork);
  }
  // Never cleared.
  auto b = Booking(1, 2, "2027-03-08 09:00", "2027-03-08 12:00", 60);
  b->NonWork = true;
  CheckForecastWorkingTime(**admin, *b);
  EXPECT_TRUE(b->NonWork);
}

TEST_P(ForecastWritesDemoTest, TimeAndLoadingComeFromTheDiary) {
  auto admin = Admin();
  auto b = Booking(1, 2, "2027-03-08", "2027-03-09", 60);
  b->Loading = 50;
  b->FixedTime = true;
  CalcBkgTimeLoading(**admin, *b, false);
  // Two working days at half loading.
  EXPECT_EQ(b->getBookTime(), 510);
  EXPECT_DOUBLE_EQ(b->Loading, 50);
  EXPECT_TRUE(b->FixedTime);
}

// A non-diary booking of 14:00 to 16:00 keeps its times on its own day and
// takes the diary's on another; the cell gives hours.
TEST_P(ForecastWritesDemoTest, ANewCellBookingIsMadeFromTheStoredOne) {
  auto admin = Admin();
  const auto times = [](const gateway::TBookingData& b) {
    return core::DateTimeToText(b.getStartDate()) + " - " + core::DateTimeToText(b.getEndDate());
  };
  std::unique_ptr<gateway::TBookingData> other = GetNewForecastBooking(
      **admin, 3, 1, 0, 0, 2, "cell", false, At("2027-03-04"), At("2027-03-04"), 973, true, false);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(times(*other), core::DateTimeToText(At("2027-03-04 09:00")) + " - " +
                               core::DateTimeToText(At("2027-03-04 17:30")));
  EXPECT_EQ(other->getID(), -1);
  EXPECT_EQ(other->getBookTime(), 120);
  EXPECT_EQ(other->Notes, "cell");
  std::unique_ptr<gateway::TBookingData> own = GetNewForecastBooking(
      **admin, 3, 1, 0, 0, 2, "cell", true, At("2027-03-03"), At("2027-03-03"), 973, true, false);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(times(*own), core::DateTimeToText(At("2027-03-03 14:00")) + " - " +
                             core::DateTimeToText(At("2027-03-03 16:00")));
  for (const auto& [res, job, id] : {std::tuple{-1, 1, 973}, {3, -1, 973}, {3, 1, 0}, {3, 1, 99999}})
    EXPECT_EQ(GetNewForecastBooking(**admin, res, job, 0, 0, 2, "", false, At("2027-03-04"),
                                    At("2027-03-04"), id, true, false),
              nullptr);
}

TEST_P(ForecastWritesDemoTest, ACellBookingIsWrittenAsAForecastBooking) {
  auto admin = Admin();
  const std::string counts = Counts();
  EXPECT_EQ(CreateForecastBooking(**admin, 3, 1, 0, 0, 0, "", At("2027-03-04"), At("2027-03-04"),
                                  973, bookings::TForecastBookingType::Booking, true, false),
            973);
  EXPECT_EQ(Counts(), counts);
  const int32_t id =
      CreateForecastBooking(**admin, 3, 1, 0, 0, 3, "grid", At("2027-03-04"), At("2027-03-04"), 973,
                            bookings::TForecastBookingType::Booking, true, false);
  ASSERT_GT(id, 973);
  EXPECT_EQ(Sqlite3("SELECT BKG_RES_ID, BKG_NOTES, BKG_ISFORECAST, BKG_IGNORE_CONFLICT, "
                    "BKG_FIXEDTIME, BKG_TIME, BKG_STATUS FROM BKG WHERE BKG_ID = " +
                    std::to_string(id)),
            "3|grid|1|1|1|180|P");
  // As a request of jsmith's own resource.
  auto smith = Smith();
  const int32_t line =
      CreateForecastBooking(**smith, 2, 1, 0, 0, 3, "", At("2027-03-04"), At("2027-03-04"), 14,
                            bookings::TForecastBookingType::Request, true, false);
  EXPECT_EQ(Sqlite3("SELECT BKG_STATUS, BKG_RES_ID, BKG_BRQ_ID > 0 FROM BKG WHERE BKG_ID = " +
                    std::to_string(line)),
            "R|2|1");
}

// A grid save: the message names each write that became a request; the
// new bookings of a save without changes are appended to an empty result.
TEST_P(ForecastWritesDemoTest, AGridSaveNamesTheWritesThatBecameRequests) {
  {
    auto admin = Admin();
    auto added = Booking(3, 1, "2027-03-08", "2027-03-08", 240);
    added->setBTYID(0);
    bool allCreated = false;
    EXPECT_EQ(UpdateForecastBookings(**admin, {}, {added.get()}, {}, {}, allCreated), "");
    EXPECT_TRUE(allCreated);
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_RES_ID = 3 AND BKG_ISFORECAST = 1 AND " +
                      SqlTime("BKG_START") + " = '2027-03-08 09:00'"),
              "1");
  }
  // Without a schedule edit right his deletion is requested too.
  auto smith = Smith({{"webScheduleEdit", ""}});
  auto added = Booking(2, 1, "2027-03-09", "2027-03-09", 240);
  std::unique_ptr<gateway::TBookingData> changed = std::make_unique<gateway::TBookingData>(
      2, 3, At("2027-01-12"), At("2027-01-12"));
  changed->setID(14);
  changed->setBookTime(120);
  changed->Loading = 100;
  bool allCreated = true;
  const std::string message = UpdateForecastBookings(**smith, {changed.get()}, {added.get()},
                                                     {13}, {}, allCreated);
  EXPECT_FALSE(allCreated);
  const std::string smithName = Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 2");
  const std::string job1 = Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 1");
  const std::string job3 = Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 3");
  const std::string job6 = Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 6");
  EXPECT_EQ(message,
            "Booking deletion against Resource: " + smithName + " for Job: " + job6 +
                " has been created as a deletion request because of security restrictions\n"
                "Booking against Resource: " + smithName + " for Job: " + job3 +
                " has been created as a request because of security restrictions\n"
                "Booking against Resource: " + smithName + " for Job: " + job1 +
                " has been created as a request because of security restrictions\n");
}

// Each deletion that fails keeps its own line in the message.
TEST_P(ForecastWritesDemoTest, EveryFailedDeletionIsNamed) {
  auto viewer = Admin({{"kvaGhostBookings", "View"}});
  bool allCreated = true;
  const std::string refused =
      "You are not allowed to delete or request a deletion for this booking\n";
  // The refused ghost keeps its forecast mark and change count, though the
  // save's transaction commits.
  const std::string ghost = "SELECT IFNULL(BKG_ISFORECAST, 'null'), BKG_CHANGE_COUNT FROM BKG "
                            "WHERE BKG_ID = 971";
  const std::string before = Sqlite3(ghost);
  EXPECT_EQ(UpdateForecastBookings(**viewer, {}, {}, {971, 904}, {99999}, allCreated),
            refused + refused + "Request For deletion for booking: 99999 could not be created\n");
  EXPECT_TRUE(allCreated);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (971, 904)"), "2");
  EXPECT_EQ(Sqlite3(ghost), before);
}

// Another session deleted a row of the grid meanwhile: its deletion is
// named as not found, its update writes nothing (an update of a vanished
// booking is silent), and the rest of the save is stored.
TEST_P(ForecastWritesDemoTest, ARowAnotherSessionDeletedIsNamed) {
  auto admin = Admin();
  std::unique_ptr<gateway::TBookingData> stale = Booking(1, 2, "2027-03-09", "2027-03-09", 240);
  stale->setID(3);
  {
    auto other = Admin();
    bool allCreated = true;
    EXPECT_EQ(UpdateForecastBookings(**other, {}, {}, {3, 5}, {}, allCreated), "");
  }
  admin->MakeCurrent();
  const std::string bookings = Sqlite3("SELECT COUNT(*) FROM BKG");
  bool allCreated = true;
  EXPECT_EQ(UpdateForecastBookings(**admin, {stale.get()}, {}, {5, 2}, {}, allCreated),
            "Booking record for id: 5 could not be found\n");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (2, 3, 5)"), "0");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), std::to_string(std::stoi(bookings) - 1));
}

// A deletion request the user's rights refuse (no request for a ghost)
// fails the whole save, which names the booking, and undoes its deletions.
TEST_P(ForecastWritesDemoTest, ARefusedDeletionRequestNamesItsBooking) {
  auto admin = Admin();
  bool allCreated = true;
  try {
    UpdateForecastBookings(**admin, {}, {}, {2}, {971}, allCreated);
    ADD_FAILURE() << "the save was not refused";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Request For deletion for booking: 971 could not be "
                                          "created: ", 0),
              0u)
        << e.what();
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (2, 971)"), "2");
}

// One transaction: a save that fails leaves none of its deletions behind.
TEST_P(ForecastWritesDemoTest, AFailedSaveKeepsItsDeletionsUndone) {
  auto admin = Admin();
  auto bad = Booking(-1, 1, "2027-03-09", "2027-03-09", 240);
  bool allCreated = true;
  EXPECT_THROW(UpdateForecastBookings(**admin, {}, {bad.get()}, {2}, {}, allCreated), Exception);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 2"), "1");
  EXPECT_THROW(UpdateTableBookings(**admin, "NOSUCH", {}, {}, {}, allCreated), Exception);
}

KOV_BOOKINGDATA_TRANSPORTS(ForecastWritesDemoTest);

}  // namespace kov::bookingdata::forecast_writes_test
