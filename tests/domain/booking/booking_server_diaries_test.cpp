// BKG_START written as "AM", "PM" or "Full Day" with the working-day
// reader the program installs at start-up, over the demonstration
// database's diaries (the resource's diary group for the date, that
// group's day and the day kind's emergency minutes, read by the sqlite3
// program as the oracle); and a booking that would end at or before its
// start is not stored.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "domain/booking/booking.h"
#include "domain/module/working_days.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/contract/entity_errors.h"
#include "support/error_of.h"

namespace kov::domain::testing {
namespace {

// Installs the program's reader for the test's lifetime.
class BookingServerDiariesTest : public RestoringDomainDemoTest {
 protected:
  BookingServerDiariesTest() : previous_(SetResourceDiarysFactory(nullptr)) {
    bookings::RegisterResourceDiaries();
  }
  ~BookingServerDiariesTest() override { SetResourceDiarysFactory(std::move(previous_)); }

  // start|end|working minutes|emergency minutes of the resource's day.
  std::string Oracle(int32_t resId, const char* date) const {
    return Sqlite3(
        "SELECT DGD_START || '|' || DGD_END || '|' || DGD_WORK_MINUTES || '|' || DDY_EMG_MINS FROM "
        "DGD JOIN RSD ON RSD_DGP_ID = DGD_DGP_ID JOIN DDY ON DDY_ID = DGD_DDY_ID WHERE RSD_RES_ID "
        "= " + std::to_string(resId) + " AND DGD_DATE = julianday('" + date +
        "') - 2415018.5 AND RSD_START <= DGD_DATE AND (RSD_END IS NULL OR RSD_END > DGD_DATE)");
  }

  static std::shared_ptr<TBooking> Booking(int32_t resId, core::TDateTime day, int32_t nonWork) {
    auto booking = TBooking::getBooking(TBooking::NewInstance());
    booking->setResId(resId);
    booking->setJobId(2);
    booking->setNonWork(nonWork);
    booking->setStartDate(day + 0.5);
    booking->setEndDate(day + 0.75);
    return booking;
  }

 private:
  TResourceDiarysFactory previous_;
};

TEST_P(BookingServerDiariesTest, APartOfTheDayComesFromTheResourcesDiary) {
  struct Case {
    const char* what;
    int32_t resId;
    const char* date;
    int32_t nonWork;
    const char* part;
  };
  const Case cases[] = {
      {"a working Tuesday, morning", 2, "2027-01-05", 0, "AM"},
      {"a working Tuesday, afternoon", 2, "2027-01-05", 0, "PM"},
      {"a working Tuesday, whole day", 2, "2027-01-05", 0, "Full Day"},
      {"the morning with the emergency minutes", 2, "2027-01-05", 1, "AM"},
      {"a part-time resource on its working Wednesday", 8, "2027-01-06", 0, "PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int y, m, d;
    ASSERT_EQ(std::sscanf(c.date, "%d-%d-%d", &y, &m, &d), 3);
    const core::TDateTime day = core::EncodeDate(y, m, d);
    int start = 0, end = 0, minutes = 0, emergency = 0;
    ASSERT_EQ(std::sscanf(Oracle(c.resId, c.date).c_str(), "%d|%d|%d|%d", &start, &end, &minutes,
                          &emergency),
              4);
    ASSERT_GT(minutes, 0);
    const int half = (c.nonWork ? minutes + emergency : minutes) / 2;
    int expectedStart = start, expectedEnd = end;
    if (std::string(c.part) == "AM") expectedEnd = start + half;
    if (std::string(c.part) == "PM") expectedStart = end - half;

    auto booking = Booking(c.resId, day, c.nonWork);
    booking->setAttributeValue("BKG_START", core::Variant(std::string(c.part)), false);
    EXPECT_NEAR(booking->BKG_START(), day + expectedStart / 1440.0, 1e-9);
    EXPECT_NEAR(booking->BKG_END(), day + expectedEnd / 1440.0, 1e-9);
    EXPECT_EQ(booking->BKG_NON_DIARY(), std::string(c.part) == "Full Day" ? 0 : 1);
    // Stored as it reads.
    booking->storeToRepository(true);
    EXPECT_EQ(Sqlite3("SELECT CAST(round((BKG_START - " + std::to_string(static_cast<int>(day)) +
                      ") * 1440) AS INTEGER) || '-' || CAST(round((BKG_END - " +
                      std::to_string(static_cast<int>(day)) +
                      ") * 1440) AS INTEGER) FROM BKG WHERE BKG_ID = " +
                      std::to_string(booking->getId())),
              std::to_string(expectedStart) + "-" + std::to_string(expectedEnd));
  }
}

// A day without work (a bank holiday, a part-time resource's day off)
// gives a morning from midnight to midnight: a booking of no time, which is
// not stored; nor is one whose end was set before its start.
TEST_P(BookingServerDiariesTest, ABookingThatEndsAtOrBeforeItsStartIsNotStored) {
  const std::string bookings = Sqlite3("SELECT COUNT(*) FROM BKG");
  struct Case {
    const char* what;
    int32_t resId;
    core::TDateTime day;
    std::function<void(TBooking&)> change;
  };
  const core::TDateTime christmas = core::EncodeDate(2026, 12, 25);
  const core::TDateTime thursday = core::EncodeDate(2027, 1, 7);
  const Case cases[] = {
      {"a bank holiday's morning", 2, christmas,
       [](TBooking& b) { b.setAttributeValue("BKG_START", core::Variant(std::string("AM")), false); }},
      {"a part-time resource's day off", 8, thursday,
       [](TBooking& b) { b.setAttributeValue("BKG_START", core::Variant(std::string("PM")), false); }},
      {"an end before the start", 2, thursday, [](TBooking& b) { b.setEndDate(b.BKG_START() - 0.1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto booking = Booking(c.resId, c.day, 0);
    c.change(*booking);
    EXPECT_THAT(test_support::ErrorOf<entity::EOperationNotPermitted>(
                    [&] { booking->storeToRepository(true); }),
                ::testing::StartsWith("A booking must end after it starts"));
    EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG"), bookings);
  }
}

// A date the diaries hold no day for (after the span the diary days are
// generated for, or for a resource without a diary group then) is a clear
// error naming what is missing, not a day without work.
TEST_P(BookingServerDiariesTest, ADateWithoutAStoredWorkingDayIsAClearError) {
  Sqlite3Write("DELETE FROM RSD WHERE RSD_RES_ID = 3");
  struct Case {
    int32_t resId;
    core::TDateTime day;
    const char* error;
  };
  const Case cases[] = {
      {2, core::EncodeDate(2028, 1, 4),
       "No working day is stored for resource 2 on 2028-01-04: its diary group 1 has no working "
       "day generated for that date"},
      {3, core::EncodeDate(2027, 1, 5),
       "No working day is stored for resource 3 on 2027-01-05: the resource has no diary group "
       "then"},
  };
  for (const Case& c : cases)
    for (const char* part : {"AM", "PM", "Full Day"}) {
      SCOPED_TRACE(std::string(c.error) + " / " + part);
      auto booking = Booking(c.resId, c.day, 0);
      EXPECT_EQ(test_support::ErrorOf<bookings::EWorkingDayMissing>([&] {
                  booking->setAttributeValue("BKG_START", core::Variant(std::string(part)), false);
                }),
                c.error);
    }
}

KOV_DOMAIN_TRANSPORTS(BookingServerDiariesTest);

}  // namespace
}  // namespace kov::domain::testing
