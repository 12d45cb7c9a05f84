// Saving bookings through the real layers: the gateway's session over the
// stand-in server and the suite's demonstration database, in process and
// over TCP, as Administrator (whom record security never refuses) and as
// jsmith (whose record security, in the suite's database, lets him read
// but not write his live bookings while he may store request lines, and
// who may raise requests for his own resource), sqlite3 the oracle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookings/loading/max_loading_hook.h"
#include "bookingdata/saving/booking_saving.h"
#include "gateway/get_db_data.h"
#include "gateway/max_loading_hooks.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "schema/dataset/dataset_field.h"
#include "schema/dataset/q3_dataset.h"
#include "security/user_security.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::saving_test {

using testing::At;
using testing::BookingDataTest;
using testing::SqlTime;

// A booking of the resource on job 2 with a loading of 100 percent.
std::unique_ptr<gateway::TBookingData> NewBooking(int32_t AResID, const std::string& AFrom,
                                                  const std::string& ATo) {
  auto b = std::make_unique<gateway::TBookingData>(AResID, 2, At(AFrom), At(ATo));
  b->setID(-1);
  b->setBookTime(510);
  b->Loading = 100;
  return b;
}

class BookingSavingDemoTest : public BookingDataTest {
 protected:
  BookingSavingDemoTest() : BookingDataTest(testing::RequestOnlyUserSetUp()) {}

  std::string Row(int32_t AID) {
    return Sqlite3("SELECT BKG_RES_ID, BKG_JOB_ID, IFNULL(BKG_NOTES, ''), BKG_STATUS, " +
                   SqlTime("BKG_START") + ", " + SqlTime("BKG_END") +
                   ", IFNULL(BKG_ISFORECAST, ''), IFNULL(BKG_BRQ_ID, '') FROM BKG WHERE BKG_ID = " +
                   std::to_string(AID));
  }
  std::string Counts() { return Sqlite3("SELECT (SELECT COUNT(*) FROM BKG), (SELECT COUNT(*) FROM BRQ)"); }
  int32_t LastRequest() { return std::stoi(Sqlite3("SELECT MAX(BRQ_ID) FROM BRQ")); }
  // The request's status and its lines: status, resource, BKG_BKG_ID and
  // BKG_DELETED, in id order.
  std::string Request(int32_t ABrqID) {
    return Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = " + std::to_string(ABrqID)) + "\n" +
           Sqlite3("SELECT BKG_STATUS, BKG_RES_ID, IFNULL(BKG_BKG_ID, 0), IFNULL(BKG_DELETED, 0) "
                   "FROM BKG WHERE BKG_BRQ_ID = " + std::to_string(ABrqID) + " ORDER BY BKG_ID");
  }
};

TEST_P(BookingSavingDemoTest, DirectWritesAreStoredAsTheDiaryPlacesThem) {
  auto admin = Admin();
  // Booking 1 moved to Monday 1 March 2027, its whole working day.
  std::unique_ptr<gateway::TBookingData> booking = GetBooking(**admin, 1, false);
  ASSERT_NE(booking, nullptr);
  booking->setStartDate(At("2027-03-01 10:00"));
  booking->setEndDate(At("2027-03-01 11:00"));
  booking->Notes = "moved";
  bool created = false;
  bool canOnly = false;
  UpdateBooking(**admin, *booking, false, created, canOnly, 0, false);
  EXPECT_FALSE(created);
  EXPECT_FALSE(canOnly);
  EXPECT_EQ(Row(1), "1|2|moved|P|2027-03-01 09:00|2027-03-01 17:30|0|");

  auto added = NewBooking(3, "2027-03-02", "2027-03-02");
  added->Notes = "new";
  const int32_t id = CreateBooking(**admin, *added, false, created, canOnly, 1);
  ASSERT_GT(id, 0);
  EXPECT_FALSE(created);
  EXPECT_FALSE(canOnly);
  EXPECT_EQ(Row(id), "3|2|new|P|2027-03-02 09:00|2027-03-02 13:15|0|");
  EXPECT_EQ(Sqlite3("SELECT BKG_GHOST, BKG_IGNORE_CONFLICT FROM BKG WHERE BKG_ID = " +
                    std::to_string(id)),
            "C|0");

  // A booking that is gone is no error and nothing is written.
  const std::string counts = Counts();
  auto gone = NewBooking(3, "2027-03-02", "2027-03-02");
  gone->setID(99999);
  UpdateBooking(**admin, *gone, created, 0);
  EXPECT_EQ(Counts(), counts);
}

// jsmith's own bookings: the refused write is only reported until he
// confirms, then it becomes a request that replaces the booking.
TEST_P(BookingSavingDemoTest, ARefusedWriteBecomesARequestOnlyOnceConfirmed) {
  const std::string before = Row(9);
  const std::string counts = Counts();
  auto smith = Smith();
  std::unique_ptr<gateway::TBookingData> booking = GetBooking(**smith, 9, false);
  ASSERT_NE(booking, nullptr);
  booking->Notes = "please";
  bool created = false;
  bool canOnly = false;
  UpdateBooking(**smith, *booking, false, created, canOnly, 0, false);
  EXPECT_TRUE(canOnly);
  EXPECT_FALSE(created);
  EXPECT_EQ(Row(9), before);
  EXPECT_EQ(Counts(), counts);

  canOnly = false;
  UpdateBooking(**smith, *booking, true, created, canOnly, 0, false);
  EXPECT_TRUE(created);
  EXPECT_FALSE(canOnly);
  EXPECT_EQ(Row(9), before);
  EXPECT_EQ(Request(LastRequest()), "S\nR|2|0|0\nR|2|9|1");

  // A new booking: -1 and nothing written, then the request's line.
  const std::string withRequest = Counts();
  auto added = NewBooking(2, "2027-03-02", "2027-03-02");
  created = canOnly = false;
  EXPECT_EQ(CreateBooking(**smith, *added, false, created, canOnly, 0), -1);
  EXPECT_TRUE(canOnly);
  EXPECT_EQ(Counts(), withRequest);
  created = false;
  const int32_t line = CreateBooking(**smith, *added, created, 0);
  EXPECT_TRUE(created);
  EXPECT_EQ(Sqlite3("SELECT BKG_STATUS, BKG_RES_ID, BKG_BRQ_ID FROM BKG WHERE BKG_ID = " +
                    std::to_string(line)),
            "R|2|" + std::to_string(LastRequest()));
}

// No request is possible for another's resource (jsmith may request only
// for himself) or for a ghost: the security error reaches the caller and
// nothing is written.
TEST_P(BookingSavingDemoTest, WithoutARequestToFallBackOnTheRefusalIsTheError) {
  const std::string counts = Counts();
  auto smith = Smith();
  struct Case {
    const char* what;
    int32_t resID;
    bool ghost;
    bool brq;
  };
  const Case cases[] = {{"another resource", 1, false, false}, {"a ghost", 2, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto added = NewBooking(c.resID, "2027-03-02", "2027-03-02");
    added->IsGhost = c.ghost;
    added->IsBrq = c.brq;
    bool created = false;
    bool canOnly = false;
    try {
      CreateBooking(**smith, *added, true, created, canOnly, 0);
      ADD_FAILURE() << "written";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("security"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(created);
    EXPECT_FALSE(canOnly);
  }
  EXPECT_EQ(Counts(), counts);
}

TEST_P(BookingSavingDemoTest, ABatchIsOneTransaction) {
  const std::string counts = Counts();
  const int32_t brqBefore = std::stoi(Sqlite3("SELECT COUNT(*) FROM BRQ"));
  const std::string before9 = Row(9);
  auto smith = Smith();
  std::unique_ptr<gateway::TBookingData> b9 = GetBooking(**smith, 9, false);
  std::unique_ptr<gateway::TBookingData> b10 = GetBooking(**smith, 10, false);
  ASSERT_NE(b10, nullptr);
  b10->Notes = "asked";
  auto unread = NewBooking(2, "2027-03-02", "2027-03-02");
  unread->setID(0);
  std::vector<gateway::TBookingData*> bookings{unread.get(), b10.get(), b9.get()};
  gateway::TBoolArray isRequest{false, true, false};
  gateway::TBoolArray confirmed{false, false, false};
  gateway::TBoolArray created{false, false, false};
  gateway::TBoolArray canOnly{false, false, false};
  gateway::TIntArray fullDay{0, 0, 0};
  // Booking 9 could only be requested: the request raised for booking 10
  // is undone with it.
  EXPECT_FALSE(UpdateBookings(**smith, bookings, isRequest, confirmed, created, canOnly, fullDay,
                              false));
  EXPECT_TRUE(canOnly[2]);
  EXPECT_EQ(Counts(), counts);
  EXPECT_EQ(Row(9), before9);

  // Booking 9's request, confirmed, is rolled back with the batch that 11
  // fails: its entry does not say it was created.
  {
    std::unique_ptr<gateway::TBookingData> nine = GetBooking(**smith, 9, false);
    std::unique_ptr<gateway::TBookingData> b11 = GetBooking(**smith, 11, false);
    ASSERT_NE(b11, nullptr);
    std::vector<gateway::TBookingData*> two{nine.get(), b11.get()};
    gateway::TBoolArray noRequest{false, false}, confirms{true, false}, made{false, false},
        only{false, false};
    gateway::TIntArray days{0, 0};
    EXPECT_FALSE(UpdateBookings(**smith, two, noRequest, confirms, made, only, days, false));
    EXPECT_FALSE(made[0]);
    EXPECT_TRUE(only[1]);
    EXPECT_EQ(Counts(), counts);
  }

  confirmed = {false, false, true};
  canOnly = {false, false, false};
  EXPECT_TRUE(UpdateBookings(**smith, bookings, isRequest, confirmed, created, canOnly, fullDay,
                             false));
  EXPECT_TRUE(created[2]);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BRQ"), std::to_string(brqBefore + 2));
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_STATUS = 'R' AND BKG_BKG_ID = 10 AND "
                    "BKG_DELETED = 1"),
            "1");
  gateway::TIntArray tooFew{0};
  EXPECT_THROW(UpdateBookings(**smith, bookings, isRequest, confirmed, created, canOnly, tooFew,
                              false),
               Exception);
}

// The booking edit rule: the minutes a booking adds, tested by the
// resource's CanBookTime over the booking's dates (Monday 1 March 2027:
// 510 free working minutes).
TEST_P(BookingSavingDemoTest, TheBookingEditRuleTestsTheMinutesABookingAdds) {
  auto smith = Smith({{"webScheduleEdit", "EditOwnBkgRule"}});
  smith->Rights().SetBkgEditRuleHours(8);
  struct Case {
    const char* what;
    int32_t id;
    double minutes;
    double origMinutes;
    bool allowed;
  };
  const Case cases[] = {
      {"a new booking of 480 minutes", -1, 480, 0, true},
      {"a new booking of 720 minutes", -1, 720, 0, false},
      {"an existing one from 450 to 540: 90 more", 9, 540, 450, true},
      {"an existing one from 100 to 700: 600 more", 9, 700, 100, false},
      {"halves round to the even number: 510.5 is 510", -1, 510.5, 0, true},
      {"and 511.5 is 512", -1, 511.5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = NewBooking(2, "2027-03-01", "2027-03-02");
    b->setID(c.id);
    b->setBookTime(c.minutes);
    b->OrigBkgTime = c.origMinutes;
    EXPECT_EQ(CheckBookingEditRule(**smith, *b), c.allowed);
  }
  auto free = Smith();
  auto b = NewBooking(2, "2027-03-01", "2027-03-02");
  b->setBookTime(100000);
  EXPECT_TRUE(CheckBookingEditRule(**free, *b));
  smith->Rights().SetBkgEditRuleHours(-1);
  EXPECT_TRUE(CheckBookingEditRule(**smith, *b));
}

// A gateway that refuses a record older than the row, as the mobile
// interface's does.
class TChangeCountGateway : public gateway::TGetDbData {
 public:
  void CheckBookingForValidChangeCount(schema::TQ3DataSet& ADS, int32_t AChangeCount) override {
    if (ADS.FieldByName("BKG_CHANGE_COUNT").AsInteger() != AChangeCount)
      throw Exception("The booking you tried to change is out of sync");
  }
};

// Two sessions on one booking: the page's gateway writes what its user
// sends over the other session's change; a gateway that checks the change
// count refuses the stale record and keeps the other's.
TEST_P(BookingSavingDemoTest, TwoSessionsOnOneBooking) {
  auto first = Admin();
  std::unique_ptr<gateway::TBookingData> stale = GetBooking(**first, 2, false);
  ASSERT_NE(stale, nullptr);
  stale->ChangeCount = std::stoi(Sqlite3("SELECT BKG_CHANGE_COUNT FROM BKG WHERE BKG_ID = 2"));
  {
    auto second = Admin();
    std::unique_ptr<gateway::TBookingData> fresh = GetBooking(**second, 2, false);
    fresh->Notes = "second";
    bool created = false;
    UpdateBooking(**second, *fresh, created, 0);
  }
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 2"), "second");

  {
    TChangeCountGateway checking;
    checking.Connect("Administrator", testing::kAdminPassword, server_->Group(), -1);
    auto current = checking.MakeCurrent();
    security::TUserSecurity& rights = first->Rights();
    checking.SetUserSecurity(&rights);
    stale->Notes = "stale";
    bool created = false;
    try {
      UpdateBooking(checking, *stale, created, 0);
      ADD_FAILURE() << "the stale record was written";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "The booking you tried to change is out of sync");
    }
    checking.SetUserSecurity(nullptr);
  }
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 2"), "second");

  first->MakeCurrent();
  bool created = false;
  UpdateBooking(**first, *stale, created, 0);
  EXPECT_EQ(Sqlite3("SELECT BKG_NOTES FROM BKG WHERE BKG_ID = 2"), "stale");
}

// The gateway's maximum-loading checks write the edited booking into its
// row with this writer: the diary places it and works out its time.
TEST_P(BookingSavingDemoTest, TheMaximumLoadingChecksWriteTheRowWithTheBookingWriter) {
  gateway::TMaxLoadingHooks hooks = gateway::SetMaxLoadingHooks({});
  gateway::TMaxLoadingHooks withCalc = hooks;
  std::string seen;
  withCalc.CreateMaxLoadingCalc = [&seen](database::TQ3Database&, const gateway::TBookingData&,
                                          schema::TQ3DataSet& ARow, double) {
    seen = ARow.FieldByName("BKG_START").AsString() + "|" + ARow.FieldByName("BKG_TIME").AsString();
    struct Calc : gateway::IKovMaxLoadingCalc {
      double GetMaxLoading() override { return 42; }
      std::string GetIsAutoFittable() override { return "N"; }
    };
    return std::unique_ptr<gateway::IKovMaxLoadingCalc>(std::make_unique<Calc>());
  };
  ASSERT_TRUE(withCalc.SetBookingData);
  gateway::SetMaxLoadingHooks(withCalc);
  {
    auto admin = Admin();
    std::unique_ptr<gateway::TBookingData> booking = GetBooking(**admin, 1, false);
    booking->setStartDate(At("2027-03-01 10:00"));
    booking->setEndDate(At("2027-03-01 11:00"));
    std::string fits;
    EXPECT_EQ((**admin).GetMaxLoadingForRes(*booking, 0, fits), 42);
  }
  gateway::SetMaxLoadingHooks(hooks);
  EXPECT_NE(seen.find("09:00"), std::string::npos) << seen;
  EXPECT_EQ(seen.substr(seen.find('|') + 1), "510");
}

// The highest loading the resource reaches while the stored booking runs:
// its own loading and that of the other live bookings overlapping it, or 0
// when no overlap takes the two past 100 percent (sqlite3 over the stored
// rows).
std::string StoredMaxLoading(int32_t AID) {
  return "SELECT CASE WHEN COALESCE(SUM(B1.BKG_LOADING + B2.BKG_LOADING > 100), 0) = 0 THEN 0 "
         "ELSE B1.BKG_LOADING + SUM(B2.BKG_LOADING) END FROM BKG B1 LEFT JOIN BKG B2 ON "
         "B2.BKG_RES_ID = B1.BKG_RES_ID AND B2.BKG_ID <> B1.BKG_ID AND B2.BKG_STATUS = 'P' AND "
         "B2.BKG_START < B1.BKG_END AND B2.BKG_END > B1.BKG_START WHERE B1.BKG_ID = " +
         std::to_string(AID);
}

// The loading checks of the booking dialog and the planner ask the booking
// logic's calculator, installed as kovaniweb installs it, over the row the
// booking writer wrote the edited booking into.
TEST_P(BookingSavingDemoTest, TheLoadingChecksAskTheBookingLogicsCalculator) {
  gateway::TMaxLoadingHooks saved = gateway::SetMaxLoadingHooks({});
  gateway::SetMaxLoadingHooks(saved);
  struct TRestore {
    gateway::TMaxLoadingHooks hooks;
    ~TRestore() { gateway::SetMaxLoadingHooks(std::move(hooks)); }
  } restore{saved};
  bookings::RegisterMaxLoadingCalc();
  ASSERT_TRUE(gateway::RequireMaxLoadingHooks().SetBookingData);

  // Two bookings that overlap others of their resources, and booking 9 of
  // jsmith's resource.
  const std::vector<int32_t> ids = {17, 46, 9};
  std::vector<double> expected;
  for (int32_t id : ids) expected.push_back(std::stod(Sqlite3(StoredMaxLoading(id))));
  ASSERT_GT(expected[0], 0);
  ASSERT_GT(expected[1], 0);
  {
    auto admin = Admin();
    std::vector<std::unique_ptr<gateway::TBookingData>> bookings;
    for (size_t i = 0; i < ids.size(); ++i) {
      bookings.push_back(GetBooking(**admin, ids[i], false));
      ASSERT_NE(bookings.back(), nullptr);
      std::string fits;
      EXPECT_DOUBLE_EQ((**admin).GetMaxLoadingForRes(*bookings.back(), 0, fits), expected[i])
          << "booking " << ids[i];
      EXPECT_EQ(fits, Sqlite3("SELECT CASE WHEN BKG_STATUS <> 'P' OR BKG_LOCKED = 'Y' THEN 'N' "
                              "WHEN BKG_FIXEDTIME = 1 THEN 'P' ELSE 'Y' END FROM BKG WHERE BKG_ID = " + std::to_string(ids[i])))
          << "booking " << ids[i];
    }
    // Moved to a day its resource has nothing else booked on, the first has
    // no conflict.
    bookings[0]->setStartDate(At("2027-03-01 09:00"));
    bookings[0]->setEndDate(At("2027-03-01 17:30"));
    ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID <> 17 AND BKG_RES_ID = (SELECT "
                      "BKG_RES_ID FROM BKG WHERE BKG_ID = 17) AND BKG_START < 46448 AND BKG_END > 46447"),
              "0");
    std::string fits;
    EXPECT_DOUBLE_EQ((**admin).GetMaxLoadingForRes(*bookings[0], 0, fits), 0);
    // The planner's list form, all on the first booking's row.
    std::vector<gateway::TBookingData*> list = {bookings[1].get(), bookings[2].get()};
    std::vector<std::string> fittables;
    const std::vector<double> loadings =
        (**admin).GetBookingsTimeAndLoading(list, {0, 0}, fittables);
    ASSERT_EQ(loadings.size(), 2u);
    EXPECT_DOUBLE_EQ(loadings[0], expected[1]);
    EXPECT_DOUBLE_EQ(loadings[1], expected[2]);
  }
  // jsmith may not edit booking 17 (in this suite's database he reads
  // every booking and edits none of the live ones): its row is not his to
  // write the edited booking into, and the check is refused.
  auto smith = Smith();
  auto admin = Admin();
  std::unique_ptr<gateway::TBookingData> hidden = GetBooking(**admin, 17, false);
  std::string fits;
  try {
    (**smith).GetMaxLoadingForRes(*hidden, 0, fits);
    ADD_FAILURE() << "jsmith's check of a booking he may not edit answered";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Attempted to edit a record for which permission was not granted");
  }
}

KOV_BOOKINGDATA_TRANSPORTS(BookingSavingDemoTest);

}  // namespace kov::bookingdata::saving_test
