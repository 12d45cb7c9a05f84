// The suite's calendar: whatever day the suite runs, a server test's
// database holds the seed's own dates and the product's clock, in the test
// program and in the server behind it (in process and over TCP), says a day
// of the seed's week. Run also on a day years ahead (test_bookingdata_later_day,
// under faketime), where a fixture built as of the run's day, or a clock
// left on it, fails here first.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "appserver/demo/demo_database.h"
#include "bookingdata/saving/booking_saving.h"
#include "core/log/core_log.h"
#include "core/time/calendar_dates.h"
#include "core/time/date_time.h"
#include "demo/demo_support.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "session_fixture/booking_session.h"
#include "support/run_command.h"
#include "support/sqlite3_program.h"
#include "support/temp_folder.h"

namespace kov::bookingdata::suite_calendar_test {

using appserver::kDemoSeedDay;
using appserver::demo_test::kSuiteDemoDay;
using testing::At;
using testing::BookingDataTest;

// The tables whose dates the suite's tests name: the diaries' exceptional
// and generated days, the resources' diary groups, the bookings.
constexpr const char* kDatedTables[] = {"DND", "DGD", "RSD", "BKG"};

// The SQL giving every date column's values of the table's rows up to the
// highest id of the seed's, one line per column (the columns as the file
// has them).
std::string SeedDatesSql(const std::string& file, const std::string& table,
                         const std::string& lastSeedId) {
  const std::string columns = test_support::Sqlite3(
      file, "SELECT name FROM pragma_table_info('" + table +
                "') WHERE upper(type) IN ('TIMESTAMP', 'DATETIME', 'DATE') ORDER BY cid");
  std::string select;
  std::istringstream lines(columns);
  for (std::string column; std::getline(lines, column);) {
    if (!select.empty()) select += " UNION ALL ";
    select += "SELECT '" + column + "=' || ifnull(group_concat(" + column + ", ','), '') FROM (SELECT " +
              column + " FROM " + table + " WHERE " + table + "_ID <= " + lastSeedId +
              " ORDER BY " + table + "_ID)";
  }
  return select;
}

// sqlite3's answer without its last line feed.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The day of the product's clock in this process.
int32_t ClockDay() { return static_cast<int32_t>(core::DateOf(core::LocalNow())); }

// The local calendar's own today, as the date program prints it.
int32_t CalendarToday() {
  const std::string text = test_support::RunProgram({"date", "+%Y %m %d"});
  std::istringstream parts(text);
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  parts >> year >> month >> day;
  if (!parts) throw std::runtime_error("The date program printed " + text);
  return static_cast<int32_t>(core::EncodeDate(year, month, day));
}

// Whether the day lies in the week that begins on the suite's day, on the
// weekday of the calendar's own today.
void ExpectSuiteWeekday(int32_t day, int32_t calendarToday, const std::string& what) {
  EXPECT_GE(day, kSuiteDemoDay) << what;
  EXPECT_LT(day, kSuiteDemoDay + 7) << what;
  EXPECT_EQ(((day - calendarToday) % 7 + 7) % 7, 0) << what;
}

// The clock of this process, moved by whole weeks from the calendar's own
// day into the seed's week, and the shift the programs it starts or loads
// are told.
TEST(SuiteCalendar, TheClockSaysTodaysWeekdayInTheSeedsWeek) {
  const int32_t before = CalendarToday();
  const int32_t clock = ClockDay();
  const int32_t after = CalendarToday();
  ExpectSuiteWeekday(clock, after, "LocalNow");
  const int32_t shift = core::LocalDateShift();
  EXPECT_TRUE(clock - shift == before || clock - shift == after) << shift;
  EXPECT_EQ(shift % 7, 0);
  const char* told = std::getenv("KOV_LOCAL_DATE_SHIFT");
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(std::string(told), std::to_string(shift));
}

class SuiteCalendarTest : public BookingDataTest {};

// The fixture's database holds the dates of one built as of the seed's day
// (the seed's rows: the set-up adds its own after them).
TEST_P(SuiteCalendarTest, TheServersDatabaseHoldsTheSeedsDates) {
  test_support::TempFolder scratch("suite_calendar");
  const std::string seed = scratch.str() + "seed.db";
  appserver::CreateDemoDatabase(seed, kDemoSeedDay);
  for (const char* table : kDatedTables) {
    const std::string t(table);
    const std::string lastSeedId =
        Trimmed(test_support::Sqlite3(seed, "SELECT max(" + t + "_ID) FROM " + t));
    const std::string sql = SeedDatesSql(seed, t, lastSeedId);
    ASSERT_FALSE(sql.empty()) << t << " has no date column";
    EXPECT_EQ(Sqlite3(sql), Trimmed(test_support::Sqlite3(seed, sql))) << t;
  }
}

// A write's time, stamped by the server (BKG_CHANGE_DATE) and by the
// portal's entity store (BKG_UPDATED_ON), lies in the seed's week: the
// server's clock, in the in-process library too, is the suite's.
TEST_P(SuiteCalendarTest, AWriteIsStampedWithADayOfTheSeedsWeek) {
  auto admin = Admin();
  gateway::TBookingData booking(4, 2, At("2027-03-01 09:00"), At("2027-03-01 17:30"));
  booking.setID(-1);
  booking.setBookTime(510);
  booking.Loading = 100;
  bool created = false;
  bool canOnly = false;
  const int32_t id = CreateBooking(**admin, booking, false, created, canOnly, 0);
  ASSERT_GT(id, 0);
  const std::string days = Sqlite3("SELECT CAST(BKG_CHANGE_DATE AS INTEGER) || ' ' || "
                                   "ifnull(CAST(BKG_UPDATED_ON AS INTEGER), 'none') FROM BKG "
                                   "WHERE BKG_ID = " + std::to_string(id));
  std::istringstream parts(days);
  std::string changed;
  std::string updated;
  parts >> changed >> updated;
  ASSERT_FALSE(changed.empty()) << days;
  const int32_t today = CalendarToday();
  ExpectSuiteWeekday(std::stoi(changed), today, "BKG_CHANGE_DATE " + days);
  if (updated != "none") ExpectSuiteWeekday(std::stoi(updated), today, "BKG_UPDATED_ON " + days);
}

KOV_BOOKINGDATA_TRANSPORTS(SuiteCalendarTest);

}  // namespace kov::bookingdata::suite_calendar_test
