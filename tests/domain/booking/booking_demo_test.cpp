// Bookings of the demonstration database as entities: loaded with their
// columns, made new with the schema's defaults, found from their need
// records, compared, duplicated and stored; the sqlite3 program reads the
// same rows as the oracle.

#include <gtest/gtest.h>

#include <string>

#include "domain/booking/booking.h"
#include "domain/resource/job.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/contract/entity_errors.h"
#include "platform/convert_error.h"

namespace kov::domain::testing {
namespace {

// Gives each test two ways to one row: Load goes through the entity code and Column asks the
// sqlite3 program, so an expected value does not come from the code being tested.
class BookingDemoTest : public RestoringDomainDemoTest {
 protected:
  std::shared_ptr<TBooking> Load(int32_t id) { return TBooking::getBooking(TBooking::findEntity(id)); }
  // The column text is pasted into the query as it stands and the answer comes back as text, so
  // callers convert numbers themselves.
  std::string Column(const std::string& column, int32_t id) {
    return Sqlite3("SELECT " + column + " FROM BKG WHERE BKG_ID = " + std::to_string(id));
  }
};

TEST_P(BookingDemoTest, ALoadedBookingHoldsItsRow) {
  std::shared_ptr<TBooking> booking = Load(1);
  ASSERT_NE(booking, nullptr);
  EXPECT_FALSE(booking->isRepositoryDirty());
  for (const char* column : {"BKG_RES_ID", "BKG_JOB_ID", "BKG_CMP_ID", "BKG_CUR_CODE1",
                             "BKG_CUSTOM_RATE", "BKG_TIME", "BKG_STATUS", "BKG_UPDATED_BY"})
    EXPECT_EQ(core::VarToStr(booking->getAttributeValue(column)), Column(column, 1)) << column;
  // Numbers read through text may differ in the last digits, hence a tolerance. Dates count in
  // days, so 1e-9 is less than a tenth of a millisecond.
  EXPECT_NEAR(booking->BKG_START(), std::stod(Column("BKG_START", 1)), 1e-9);
  EXPECT_NEAR(booking->getAttributeValue("BKG_COST1").AsDouble(), std::stod(Column("BKG_COST1", 1)),
              1e-6);
  // A need record points to its owner by table name and row id together, and the booking has to
  // report the id of that record.
  EXPECT_EQ(booking->getNEDId(),
            std::stoi(Sqlite3("SELECT NED_ID FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 1")));
}

// Sets the two ways of making a booking side by side: both start with a custom rate of "N", but
// only getNewBooking adds the defaults kept in FLD.
TEST_P(BookingDemoTest, ANewBookingIsChangedAndTakesTheSchemasDefaults) {
  std::shared_ptr<IKovaniTableEntity> plain = TBooking::NewInstance();
  EXPECT_EQ(plain->getId(), -1);
  EXPECT_EQ(TBooking::getBooking(plain)->BKG_CUSTOM_RATE(), "N");
  EXPECT_TRUE(TBooking::getBooking(plain)->isRepositoryDirty());

  std::shared_ptr<IKovaniTableEntity> booking = TBooking::getNewBooking();
  // The descending name order puts BKG_PRIORITY before BKG_LOCKED, to match the left side. A
  // default added to FLD for another BKG column would lengthen the oracle's answer and fail this
  // check.
  EXPECT_EQ(booking->getAttributeValue("BKG_PRIORITY").AsString() + "|" +
                booking->getAttributeValue("BKG_LOCKED").AsString(),
            Sqlite3("SELECT group_concat(FLD_VALUE, '|') FROM (SELECT FLD_VALUE FROM FLD WHERE "
                    "FLD_TBL = 'BKG' AND FLD_ATTRIBUTE = 'DFV' ORDER BY FLD_NAME DESC)"));
  EXPECT_EQ(plain->getAttributeValue("BKG_PRIORITY").AsString(), "");
  EXPECT_EQ(booking->getAttributeValue("BKG_CUSTOM_RATE").AsString(), "N");
}

TEST_P(BookingDemoTest, ABookingIsFoundFromItsNeedRecordOnly) {
  const int32_t ned =
      std::stoi(Sqlite3("SELECT NED_ID FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = 4"));
  EXPECT_EQ(TBooking::getBookingFromNeed(ned)->getId(), 4);

  // The insert and last_insert_rowid share one call because the row id is known only to the
  // connection that inserted it. The record points to row 1 of BRQ, so a lookup that ignored
  // NED_TBL would take it for booking 1.
  const std::string requestNed =
      Sqlite3("INSERT INTO NED (NED_TBL, NED_TBL_ID) VALUES ('BRQ', 1); SELECT last_insert_rowid();");
  // Caught by hand so that the text can be compared as well as the type; getting past the call is
  // itself a failure.
  try {
    TBooking::getBookingFromNeed(std::stoi(requestNed));
    ADD_FAILURE() << "a request's need record gave a booking";
  } catch (const entity::EEntityNotFound& e) {
    EXPECT_STREQ(e.what(), "The need searched for is not a booking");
  }
  EXPECT_THROW(TBooking::getBookingFromNeed(999999), entity::EEntityNotFound);
}

TEST_P(BookingDemoTest, BookingsDifferingInWhoUpdatedThemOrByAMinuteAreNotEqual) {
  std::shared_ptr<TBooking> first = Load(1);
  EXPECT_TRUE(first->Equals(Load(1)));
  // The test relies on each Load giving an object of its own: a change to other must not reach
  // first.
  std::shared_ptr<TBooking> other = Load(1);
  other->setAttributeValue("BKG_UPDATED_BY", core::Variant("jsmith"), false);
  EXPECT_FALSE(first->Equals(other));
  // Loaded afresh to drop the changed BKG_UPDATED_BY, so that the start alone can make the two
  // differ.
  other = Load(1);
  // A day has 24 * 60 = 1440 minutes, so this moves the start by one minute.
  other->setStartDate(first->BKG_START() + 1.0 / 1440);
  EXPECT_FALSE(first->Equals(other));
  EXPECT_FALSE(first->Equals(Load(2)));
}

TEST_P(BookingDemoTest, ADuplicateIsStoredAsANewBookingWithItsOwnNeedRecord) {
  std::shared_ptr<TBooking> original = Load(5);
  auto duplicate = TBooking::getBooking(original->getDuplicateBooking());
  ASSERT_NE(duplicate, nullptr);
  // The duplicate has no row yet, so its id stays -1 until storeToRepository gives it one.
  EXPECT_EQ(duplicate->getId(), -1);
  EXPECT_EQ(duplicate->BKG_RES_ID(), original->BKG_RES_ID());
  EXPECT_EQ(duplicate->BKG_JOB_ID(), original->BKG_JOB_ID());
  EXPECT_EQ(duplicate->BKG_START(), original->BKG_START());
  EXPECT_EQ(duplicate->BKG_END(), original->BKG_END());
  EXPECT_EQ(duplicate->Transitions()->getCount(), 0);
  // Read before the store, so that the count afterwards shows exactly one row added.
  const std::string bookingsBefore = Sqlite3("SELECT COUNT(*) FROM BKG");

  duplicate->storeToRepository(true);
  // An assertion that stops the test, because the queries below look the new row up by this id.
  ASSERT_GT(duplicate->getId(), 5);
  EXPECT_EQ(std::stoi(Sqlite3("SELECT COUNT(*) FROM BKG")), std::stoi(bookingsBefore) + 1);
  const std::string id = std::to_string(duplicate->getId());
  EXPECT_EQ(Sqlite3("SELECT BKG_RES_ID || '|' || BKG_JOB_ID || '|' || BKG_START || '|' || "
                    "BKG_RATE1 FROM BKG WHERE BKG_ID = " + id),
            Sqlite3("SELECT BKG_RES_ID || '|' || BKG_JOB_ID || '|' || BKG_START || '|' || "
                    "BKG_RATE1 FROM BKG WHERE BKG_ID = 5"));
  EXPECT_EQ(Sqlite3("SELECT NED_ID FROM NED WHERE NED_TBL = 'BKG' AND NED_TBL_ID = " + id),
            std::to_string(duplicate->getNEDId()));
  // Sharing the original's need record would leave one record standing for two bookings.
  EXPECT_NE(duplicate->getNEDId(), original->getNEDId());
}

TEST_P(BookingDemoTest, TheDescriptionOnThreeLinesIsTheSameEachTime) {
  std::shared_ptr<TBooking> booking = Load(1);
  const std::string once = booking->DetailsAsStringOnNewLine();
  EXPECT_EQ(booking->DetailsAsStringOnNewLine(), once);
  const std::string resource = Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 1");
  const std::string job = Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 2");
  ASSERT_EQ(once.rfind(resource + "\r\n" + job + "\r\n", 0), 0u) << once;
  // The 4 covers the two line breaks already matched: with names of 3 and 5 characters the search
  // starts at 12, the first character of the third line. Finding no further break proves there are
  // exactly three lines.
  EXPECT_EQ(once.find("\r\n", resource.size() + job.size() + 4), std::string::npos);
}

TEST_P(BookingDemoTest, ACopyFromAnotherClassFailsWithTheBookingsText) {
  // Made before the failing call, so that the error it logs is captured.
  LogCapture log;
  std::shared_ptr<TBooking> booking = Load(1);
  EXPECT_THROW(booking->copyDataFrom(TJob::findEntity(2), true), EConvertError);
  EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Error,
                      "Attempting to copy data from non TBooking object"));
  // A booking copies another's fields, its id only when asked.
  auto copy = TBooking::getBooking(TBooking::NewInstance());
  copy->copyDataFrom(Load(2), false);
  // The id stays -1, so the copy still counts as a new booking although its fields are those of
  // booking 2.
  EXPECT_EQ(copy->getId(), -1);
  EXPECT_EQ(copy->BKG_START(), Load(2)->BKG_START());
  EXPECT_EQ(copy->BKG_JOB_ID(), Load(2)->BKG_JOB_ID());
}

// TEST_P cases run only once their suite is instantiated with parameters.
KOV_DOMAIN_TRANSPORTS(BookingDemoTest);

}  // namespace
}  // namespace kov::domain::testing
