// BKG_START written as "AM", "PM" or "Full Day" over the working days a
// reader gives, and the booking's description of the times that result
// (the time left out at midnight), as one table.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "core/time/date_time.h"
#include "core/time/process_date_format.h"
#include "domain/booking/booking.h"
#include "domain/module/working_days.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"

namespace kov::domain::testing {
namespace {

// Working days by date for any resource; a blank day for the others. Counts
// the readers made.
class TableDiaries : public TResourceDiarys {
 public:
  explicit TableDiaries(std::map<int32_t, TQ3Day> days) : days_(std::move(days)) {}
  TQ3Day getDay(int32_t, core::TDateTime day) override {
    auto it = days_.find(static_cast<int32_t>(day));
    return it == days_.end() ? TQ3Day{} : it->second;
  }

 private:
  std::map<int32_t, TQ3Day> days_;
};

// Installs a reader of the days for its lifetime, then gives back the one
// it replaced.
class DiariesScope {
 public:
  explicit DiariesScope(std::map<int32_t, TQ3Day> days)
      : previous_(SetResourceDiarysFactory(
            [this, days](database::TQ3Database&, const std::string& table) {
              ++made;
              EXPECT_EQ(table, "RES");
              return std::make_unique<TableDiaries>(days);
            })) {}
  ~DiariesScope() { SetResourceDiarysFactory(std::move(previous_)); }
  int made = 0;

 private:
  TResourceDiarysFactory previous_;
};

constexpr int32_t kHour = 60;

class BookingStartTest : public RestoringDomainDemoTest {};

TEST_P(BookingStartTest, APartOfTheWorkingDaySetsTheTimesAndTheDescription) {
  const int32_t april3 = static_cast<int32_t>(core::EncodeDate(2027, 4, 3));
  const TQ3Day nineToFive{9 * kHour, 17 * kHour, 8 * kHour, 0};
  const TQ3Day withEmergency{9 * kHour, 17 * kHour, 8 * kHour, 60};
  const TQ3Day noWorkingMinutes{9 * kHour, 17 * kHour, 0, 0};
  const TQ3Day tenToFour{10 * kHour, 16 * kHour, 6 * kHour, 0};
  struct Case {
    const char* what;
    std::map<int32_t, TQ3Day> days;
    int32_t endDayOffset;  // the booking ends that many days after it starts
    int32_t nonWork;
    core::Variant start;
    // Expected: minutes after midnight of start and end, BKG_NON_DIARY,
    // and the dates of the description.
    int32_t startMinutes, endMinutes, nonDiary;
    const char* dates;
  };
  const Case cases[] = {
      {"AM", {{april3, nineToFive}}, 0, 0, "AM", 540, 780, 1,
       "04/03/2027 09:00:00 - 04/03/2027 13:00:00"},
      {"PM", {{april3, nineToFive}}, 0, 0, "PM", 780, 1020, 1,
       "04/03/2027 13:00:00 - 04/03/2027 17:00:00"},
      {"Full Day", {{april3, nineToFive}}, 0, 0, "Full Day", 540, 1020, 0,
       "04/03/2027 09:00:00 - 04/03/2027 17:00:00"},
      {"AM with emergency minutes", {{april3, withEmergency}}, 0, 1, "AM", 540, 810, 1,
       "04/03/2027 09:00:00 - 04/03/2027 13:30:00"},
      {"emergency minutes unused", {{april3, withEmergency}}, 0, 0, "AM", 540, 780, 1,
       "04/03/2027 09:00:00 - 04/03/2027 13:00:00"},
      {"no working day: midnight, no time shown", {}, 0, 0, "AM", 0, 0, 1,
       "04/03/2027 - 04/03/2027"},
      {"no working minutes: the window's midpoint", {{april3, noWorkingMinutes}}, 0, 0, "PM",
       780, 1020, 1, "04/03/2027 13:00:00 - 04/03/2027 17:00:00"},
      {"lower case is another text", {{april3, nineToFive}}, 0, 0, "am", 540, 1020, 1,
       "04/03/2027 09:00:00 - 04/03/2027 17:00:00"},
      {"AM over two days ends on the end's day",
       {{april3, nineToFive}, {april3 + 1, tenToFour}}, 1, 0, "AM", 540, 780, 1,
       "04/03/2027 09:00:00 - 04/04/2027 13:00:00"},
      {"PM over two days starts back from the end's end of work",
       {{april3, nineToFive}, {april3 + 1, tenToFour}}, 1, 0, "PM", 720, 960, 1,
       "04/03/2027 12:00:00 - 04/04/2027 16:00:00"},
      {"a date-time is stored as it is", {{april3, nineToFive}}, 0, 0,
       core::Variant::Date(april3 + 8.0 / 24), 480, 1080, 7,
       "04/03/2027 08:00:00 - 04/03/2027 18:00:00"},
  };
  // The descriptions are written with the process's settings, read at
  // start-up: the tests run in the C locale (month first, four-digit years).
  ASSERT_EQ(core::ProcessDateFormatSettings().ShortDateFormat, "mm/dd/yyyy");
  const std::string names = Sqlite3("SELECT RES_DESCR FROM RES WHERE RES_ID = 1") + ", " +
                            Sqlite3("SELECT JOB_DESCR FROM JOB WHERE JOB_ID = 2") + ", ";
  for (const Case& c : cases) {
    DiariesScope diaries(c.days);
    auto booking = TBooking::getBooking(TBooking::NewInstance());
    booking->setResId(1);
    booking->setJobId(2);
    booking->setNonWork(c.nonWork);
    booking->setAttributeValue("BKG_NON_DIARY", core::Variant(7), false);
    booking->setStartDate(april3 + 12.0 / 24);
    booking->setEndDate(april3 + c.endDayOffset + 18.0 / 24);
    booking->setAttributeValue("BKG_START", c.start, false);

    const double minute = 1.0 / 1440;
    EXPECT_NEAR(booking->BKG_START(), april3 + c.startMinutes * minute, 1e-9) << c.what;
    EXPECT_NEAR(booking->BKG_END(), april3 + c.endDayOffset + c.endMinutes * minute, 1e-9)
        << c.what;
    EXPECT_EQ(booking->BKG_NON_DIARY(), c.nonDiary) << c.what;
    EXPECT_EQ(booking->DetailsAsString(), names + c.dates) << c.what;
    EXPECT_EQ(diaries.made, c.start.IsString() ? 1 : 0) << c.what;
  }
}

TEST_P(BookingStartTest, WithoutAReaderAPartOfTheDayFails) {
  DiariesScope none({});
  SetResourceDiarysFactory(nullptr);
  auto booking = TBooking::getBooking(TBooking::NewInstance());
  EXPECT_THROW(booking->setAttributeValue("BKG_START", core::Variant("AM"), false),
               EResourceDiarysMissing);
}

KOV_DOMAIN_TRANSPORTS(BookingStartTest);

}  // namespace
}  // namespace kov::domain::testing
