// Duplicating a booking on a recurring pattern through the real layers: the
// gateway's session over the stand-in server and the suite's demonstration
// database, in process and over TCP, as Administrator (whom record security
// never refuses) and as jsmith (who, in the suite's database, may read but
// not write live bookings and may raise requests for his own resource),
// sqlite3 the oracle. Booking 973 is a non-diary booking of resource 3 from
// 14:00 to 16:00, so its copies land on the pattern's days whatever the
// diary says (the demonstration diaries have no days beyond June 2027, so
// those copies take the full loading of DefaultNoDiaryTimeLoading); the
// weekly copies are diary bookings of the "UK Standard" week (Monday to
// Friday, 09:00 to 17:30).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "bookingdata/booking_dialog/booking_dialog.h"
#include "bookingdata/deletion/booking_deletion.h"
#include "bookingdata/duplication/booking_duplication.h"
#include "bookingdata/saving/booking_saving.h"
#include "duplication/duplication_xml.h"
#include "gateway/get_db_data.h"
#include "gateway/records/booking_data.h"
#include "platform/exception.h"
#include "session_fixture/booking_session.h"

namespace kov::bookingdata::duplication_test {

using testing::At;
using testing::BookingDataTest;
using testing::DuplicationXml;
using testing::SqlTime;
using testing::TSettingsScope;

inline constexpr const char* kFullNoDiaryLoading = "[Global]\nDefaultNoDiaryTimeLoading=100\n";

struct RunResult {
  bool createdReq = false;
  bool canOnly = false;
  bool prompt = false;
  int32_t count = -1;
};

class BookingDuplicationDemoTest : public BookingDataTest {
 protected:
  BookingDuplicationDemoTest() : BookingDataTest(testing::RequestOnlyUserSetUp()) {}

  // The stored booking with the options of the document.
  static std::unique_ptr<gateway::TBookingData> WithOptions(gateway::TGetDbData& AGateway,
                                                            int32_t AID, const std::string& AXml) {
    std::unique_ptr<gateway::TBookingData> booking = GetBooking(AGateway, AID, true);
    EXPECT_NE(booking, nullptr);
    booking->DuplicationOptions = std::make_unique<gateway::TKovBookingDuplicationOptions>();
    booking->DuplicationOptions->SetXml(AXml);
    return booking;
  }

  static RunResult Duplicate(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                             bool AConfirmNonWork = false, bool AConfirmBrq = false) {
    RunResult r;
    DuplicateBooking(AGateway, ABooking, AConfirmNonWork, AConfirmBrq, r.createdReq, r.canOnly,
                     r.prompt, r.count);
    return r;
  }

  // The rows beyond the suite's own (id above 973): resource, start, end
  // and status, in resource and start order.
  std::string Copies() {
    return Sqlite3("SELECT BKG_RES_ID, " + SqlTime("BKG_START") + ", " + SqlTime("BKG_END") +
                   ", BKG_STATUS FROM BKG WHERE BKG_ID > " + std::to_string(lastBefore_) +
                   " ORDER BY BKG_RES_ID, BKG_START");
  }
  std::string Counts() {
    return Sqlite3("SELECT (SELECT COUNT(*) FROM BKG), (SELECT COUNT(*) FROM BRQ)");
  }
  void MarkLast() { lastBefore_ = std::stoi(Sqlite3("SELECT MAX(BKG_ID) FROM BKG")); }

  // A new diary booking of the resource (4 unless given) on Monday 1 March
  // 2027, its whole working day.
  int32_t NewDiaryBooking(gateway::TGetDbData& AGateway, int32_t AResID = 4) {
    const int32_t id = testing::NewMarch1stBooking(AGateway, AResID);
    EXPECT_GT(id, 0);
    MarkLast();
    return id;
  }

  // Resource 4's diary group (and the part-time group) off for the
  // fortnight from Monday 15 March 2027: the exceptional days and their
  // generated days, as a change of a diary writes them.
  void HolidayFortnight() {
    const std::string from = "julianday('2027-03-15') - 2415018.5";
    const std::string to = "julianday('2027-03-28') - 2415018.5";
    Sqlite3Write("WITH RECURSIVE d(day) AS (SELECT " + from +
                 " UNION ALL SELECT day + 1 FROM d "
                 "WHERE day < " +
                 to +
                 ") INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) SELECT "
                 "g, day, 3 FROM d JOIN (SELECT 1 AS g UNION ALL SELECT 2)");
    Sqlite3Write(
        "UPDATE DGD SET DGD_DDY_ID = 3, DGD_WORK_MINUTES = 0, DGD_START = 0, DGD_END = 0 "
        "WHERE DGD_DATE BETWEEN " +
        from + " AND " + to);
  }

  // Every Monday from 1 March 2027 for the resource, AOccurrences of them.
  static std::string Mondays(int32_t AResID, int32_t AOccurrences) {
    return DuplicationXml({AResID}, "week-mode", "consistent-value=\"1\"", {1}, "1/3/2027",
                          "occurrences=\"" + std::to_string(AOccurrences) + "\"");
  }

  // The run is refused with the message and leaves no booking or request.
  void ExpectRefusedLeavingNothing(gateway::TGetDbData& AGateway, gateway::TBookingData& ABooking,
                                   bool AConfirmBrq, const std::string& AMessage) {
    const std::string counts = Counts();
    try {
      Duplicate(AGateway, ABooking, false, AConfirmBrq);
      ADD_FAILURE() << "not refused";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), AMessage);
    }
    EXPECT_EQ(Counts(), counts);
    EXPECT_EQ(Copies(), "");
  }

  int32_t lastBefore_ = 973;
};

TEST_P(BookingDuplicationDemoTest, WeeklyCopiesEveryOtherWeekUpToTheEndDate) {
  auto admin = Admin();
  const int32_t source = NewDiaryBooking(**admin);
  // Monday and Wednesday every two weeks from Monday 1 March, ending on
  // Tuesday 16 March: the source's own day is skipped for resource 4 only;
  // Wednesday 17 March is after the end.
  auto booking = WithOptions(**admin, source,
                             DuplicationXml({4, 5}, "week-mode", "consistent-value=\"2\"", {1, 3},
                                            "1/3/2027", "end-date=\"16/3/2027\""));
  const RunResult r = Duplicate(**admin, *booking);
  EXPECT_EQ(r.count, 5);
  EXPECT_FALSE(r.createdReq);
  EXPECT_FALSE(r.canOnly);
  EXPECT_FALSE(r.prompt);
  EXPECT_EQ(Copies(),
            "4|2027-03-03 09:00|2027-03-03 17:30|P\n"
            "4|2027-03-15 09:00|2027-03-15 17:30|P\n"
            "5|2027-03-01 09:00|2027-03-01 17:30|P\n"
            "5|2027-03-03 09:00|2027-03-03 17:30|P\n"
            "5|2027-03-15 09:00|2027-03-15 17:30|P");

  // Monday and Friday from Saturday 6 March, three occurrences: the first
  // copy falls on the following Monday.
  MarkLast();
  booking = WithOptions(**admin, source,
                        DuplicationXml({5}, "week-mode", "consistent-value=\"1\"", {1, 5},
                                       "6/3/2027", "occurrences=\"3\""));
  EXPECT_EQ(Duplicate(**admin, *booking).count, 3);
  EXPECT_EQ(Copies(),
            "5|2027-03-08 09:00|2027-03-08 17:30|P\n"
            "5|2027-03-12 09:00|2027-03-12 17:30|P\n"
            "5|2027-03-15 09:00|2027-03-15 17:30|P");
}

// The 31st of every month from 31 January 2028 comes back to the 31st after
// the short months; for two resources, neither the source's.
TEST_P(BookingDuplicationDemoTest, MonthlyCopiesKeepTheLastDayAcrossShortMonths) {
  TSettingsScope settings(kFullNoDiaryLoading);
  auto admin = Admin();
  auto booking =
      WithOptions(**admin, 973,
                  DuplicationXml({4, 5}, "month-mode", "consistent-value=\"1\" day=\"31\"", {},
                                 "31/1/2028", "occurrences=\"4\""));
  EXPECT_EQ(Duplicate(**admin, *booking).count, 8);
  EXPECT_EQ(Copies(),
            "4|2028-01-31 14:00|2028-01-31 16:00|P\n"
            "4|2028-02-29 14:00|2028-02-29 16:00|P\n"
            "4|2028-03-31 14:00|2028-03-31 16:00|P\n"
            "4|2028-04-30 14:00|2028-04-30 16:00|P\n"
            "5|2028-01-31 14:00|2028-01-31 16:00|P\n"
            "5|2028-02-29 14:00|2028-02-29 16:00|P\n"
            "5|2028-03-31 14:00|2028-03-31 16:00|P\n"
            "5|2028-04-30 14:00|2028-04-30 16:00|P");
}

// The day patterns of the monthly and yearly modes, each against the dates
// sqlite3's own calendar gives.
TEST_P(BookingDuplicationDemoTest, DayPatternsPlaceEachCopy) {
  TSettingsScope settings(kFullNoDiaryLoading);
  struct Case {
    const char* mode;
    const char* interval;
    const char* first;
    const char* oracle;  // the days, one a line, as sqlite3 computes them
  } const cases[] = {
      // The last Monday-to-Friday day of each month.
      {"month-mode", "consistent-value=\"1\" day=\"weekday\" day-freq=\"last\"", "1/4/2028",
       "WITH m(d) AS (VALUES ('2028-04-30'), ('2028-05-31'), ('2028-06-30')) SELECT CASE "
       "strftime('%w', d) WHEN '0' THEN date(d, '-2 days') WHEN '6' THEN date(d, '-1 day') "
       "ELSE d END FROM m"},
      // The second Tuesday of each month.
      {"month-mode", "consistent-value=\"1\" day=\"2\" day-freq=\"2\"", "1/4/2028",
       "WITH m(d) AS (VALUES ('2028-04-01'), ('2028-05-01'), ('2028-06-01')) SELECT "
       "date(d, 'weekday 2', '+7 days') FROM m"},
      // The last Friday of each month.
      {"month-mode", "consistent-value=\"1\" day=\"5\" day-freq=\"last\"", "1/4/2028",
       "WITH m(d) AS (VALUES ('2028-04-30'), ('2028-05-31'), ('2028-06-30')) SELECT "
       "date(d, '-6 days', 'weekday 5') FROM m"},
      // The first weekend day: April 2028 begins on a Saturday.
      {"month-mode", "consistent-value=\"1\" day=\"weekend-day\" day-freq=\"1\"", "1/4/2028",
       "WITH m(d) AS (VALUES ('2028-04-01'), ('2028-05-01'), ('2028-06-01')) SELECT "
       "CASE WHEN strftime('%w', d) IN ('0', '6') THEN d ELSE date(d, 'weekday 6') END FROM m"},
      // 1 March of each year (the month's code is one less).
      {"year-mode", "option=\"3\" month=\"2\" day=\"day\" day-freq=\"1\"", "10/1/2028",
       "VALUES ('2028-03-01'), ('2029-03-01'), ('2030-03-01')"},
  };
  auto admin = Admin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    MarkLast();
    auto booking = WithOptions(
        **admin, 973, DuplicationXml({4}, c.mode, c.interval, {}, c.first, "occurrences=\"3\""));
    EXPECT_EQ(Duplicate(**admin, *booking).count, 3);
    EXPECT_EQ(
        Sqlite3("SELECT strftime('%Y-%m-%d', BKG_START + 2415018.5) FROM BKG WHERE BKG_ID > " +
                std::to_string(lastBefore_) + " ORDER BY BKG_START"),
        Sqlite3(c.oracle));
  }
}

// Every year from 29 February 2028: the 28th in common years and the 29th
// again in the next leap year; the source's resource gets no copy on the
// source's own day.
TEST_P(BookingDuplicationDemoTest, YearlyCopiesFromALeapDay) {
  TSettingsScope settings(kFullNoDiaryLoading);
  auto admin = Admin();
  {
    // The source moved onto the leap day, stored as the dialog saves it.
    auto moved = GetBooking(**admin, 973, false);
    moved->setStartDate(At("2028-02-29 14:00"));
    moved->setEndDate(At("2028-02-29 16:00"));
    UpdateBooking(**admin, *moved, moved->MakeBrq, 0);
  }
  ASSERT_EQ(Sqlite3("SELECT " + SqlTime("BKG_START") + " FROM BKG WHERE BKG_ID = 973"),
            "2028-02-29 14:00");
  auto booking = WithOptions(**admin, 973,
                             DuplicationXml({3}, "year-mode", "consistent-value=\"1\" option=\"1\"",
                                            {}, "29/2/2028", "occurrences=\"5\""));
  EXPECT_EQ(Duplicate(**admin, *booking).count, 4);
  EXPECT_EQ(Copies(),
            "3|2029-02-28 14:00|2029-02-28 16:00|P\n"
            "3|2030-02-28 14:00|2030-02-28 16:00|P\n"
            "3|2031-02-28 14:00|2031-02-28 16:00|P\n"
            "3|2032-02-29 14:00|2032-02-29 16:00|P");
}

// Options the pattern cannot walk to an end, or that would write one date
// over and over, are refused before anything is written.
TEST_P(BookingDuplicationDemoTest, OptionsThatCannotEndAreRefused) {
  struct Case {
    std::vector<int32_t> resources;
    const char* mode;
    const char* interval;
    std::vector<int32_t> days;
    const char* message;
    const char* range = "end-date=\"1/3/2029\"";
  } const cases[] = {
      {{99},
       "week-mode",
       "consistent-value=\"1\"",
       {1},
       "Resource with id: 99 does not exist in the database"},
      {{},
       "week-mode",
       "consistent-value=\"1\"",
       {1},
       "No resource is selected for the duplication"},
      {{4}, "week-mode", "consistent-value=\"1\"", {}, "No weekday is selected"},
      {{4}, "week-mode", "consistent-value=\"1\"", {1, 7}, "The weekday code 7 is none"},
      {{4}, "week-mode", "consistent-value=\"0\"", {1}, "interval must be 1 or more, not 0"},
      {{4}, "month-mode", "day=\"31\"", {}, "interval must be 1 or more, not -1"},
      {{4},
       "month-mode",
       "consistent-value=\"1\" day=\"9\" day-freq=\"1\"",
       {},
       "The duplication day \"9\" is none"},
      {{4},
       "month-mode",
       "consistent-value=\"1\" day=\"weekday\" day-freq=\"0\"",
       {},
       "The duplication frequency \"0\" is neither"},
      {{4},
       "month-mode",
       "consistent-value=\"1\" day=\"weekday\" day-freq=\"first\"",
       {},
       "The duplication frequency \"first\" is neither"},
      {{4}, "year-mode", "option=\"1\"", {}, "interval must be 1 or more, not -1"},
      {{4},
       "year-mode",
       "option=\"3\" month=\"12\" day=\"day\" day-freq=\"1\"",
       {},
       "The duplication month 13 is none"},
      {{4}, "year-mode", "consistent-value=\"1\" option=\"4\"", {}, "No yearly option is selected"},
      // A count of 0 or below -1 (-1 ends the series at its end date)
      // would write nothing and report success; so would a range of
      // neither kind.
      {{4},
       "week-mode",
       "consistent-value=\"1\"",
       {1},
       "The number of occurrences must be 1 or more, not 0",
       "occurrences=\"0\""},
      {{4},
       "week-mode",
       "consistent-value=\"1\"",
       {1},
       "The number of occurrences must be 1 or more, not -2",
       "occurrences=\"-2\""},
      {{4}, "week-mode", "consistent-value=\"1\"", {1}, "must be 1 or more, not 0", ""},
  };
  auto admin = Admin();
  const std::string counts = Counts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto booking = WithOptions(**admin, 973,
                               DuplicationXml(c.resources, c.mode, c.interval, c.days, "1/3/2027",
                                              c.range));
    try {
      Duplicate(**admin, *booking);
      ADD_FAILURE() << "not refused";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(Counts(), counts);
  }
}

// The dialog's weekdays and resources are sets of choices: a weekday or a
// resource given twice is copied once, and weekdays out of week order are
// walked Monday first, so every other week stays on its weeks (listed as
// Wednesday, Monday, Monday, the first copy would fall on Wednesday 3rd and
// the next on Monday 8th, the week that should be skipped).
TEST_P(BookingDuplicationDemoTest, RepeatedAndUnorderedChoicesAreFolded) {
  auto admin = Admin();
  const int32_t source = NewDiaryBooking(**admin);
  auto booking = WithOptions(**admin, source,
                             DuplicationXml({5, 5}, "week-mode", "consistent-value=\"2\"",
                                            {3, 1, 1}, "1/3/2027", "end-date=\"17/3/2027\""));
  EXPECT_EQ(Duplicate(**admin, *booking).count, 4);
  EXPECT_EQ(Copies(),
            "5|2027-03-01 09:00|2027-03-01 17:30|P\n"
            "5|2027-03-03 09:00|2027-03-03 17:30|P\n"
            "5|2027-03-15 09:00|2027-03-15 17:30|P\n"
            "5|2027-03-17 09:00|2027-03-17 17:30|P");
}

// The whole run is one transaction: a series of more copies than
// BkgDuplicationMaxCopies allows is refused before anything is written,
// one within the limit is written whole.
TEST_P(BookingDuplicationDemoTest, ARunOverTheCopyLimitIsRefused) {
  TSettingsScope settings("[Global]\nDefaultNoDiaryTimeLoading=100\nBkgDuplicationMaxCopies=4\n");
  auto admin = Admin();
  const std::string counts = Counts();
  const auto refused = [&](const std::string& AXml, const std::string& ALimit) {
    auto booking = WithOptions(**admin, 973, AXml);
    try {
      Duplicate(**admin, *booking);
      ADD_FAILURE() << "not refused";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("The duplication would write more than " + ALimit +
                                           " copies"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(Counts(), counts);
  };
  // Three Mondays for two resources: six copies.
  refused(DuplicationXml({4, 5}, "week-mode", "consistent-value=\"1\"", {1}, "1/3/2027",
                         "occurrences=\"3\""),
          "4");
  // Every Monday for a century: the walk over the dates stops at the limit.
  refused(DuplicationXml({4}, "week-mode", "consistent-value=\"1\"", {1}, "1/3/2027",
                         "end-date=\"1/3/2127\""),
          "4");
  // The source's own day for its own resource is no copy: five Wednesdays
  // from its own day for its resource 3 are four copies, within the limit.
  auto within = WithOptions(**admin, 973,
                            DuplicationXml({3}, "week-mode", "consistent-value=\"1\"", {3},
                                           "3/3/2027", "occurrences=\"5\""));
  EXPECT_EQ(Duplicate(**admin, *within).count, 4);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID > 973"), "4");
}

// With no setting the limit is 2000 copies.
TEST_P(BookingDuplicationDemoTest, TheCopyLimitHasADefault) {
  TSettingsScope settings(kFullNoDiaryLoading);
  auto admin = Admin();
  const std::string counts = Counts();
  auto booking = WithOptions(**admin, 973,
                             DuplicationXml({4}, "week-mode", "consistent-value=\"1\"", {1},
                                            "1/3/2027", "occurrences=\"2001\""));
  try {
    Duplicate(**admin, *booking);
    ADD_FAILURE() << "not refused";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("more than 2000 copies"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Counts(), counts);
}

// jsmith may only request bookings, and only for his own resource: copies
// for him are first only reported, then raised as requests once he
// confirms; a resource he may not book half-way through the series leaves
// nothing behind.
TEST_P(BookingDuplicationDemoTest, RequestOnlyCopiesAndAFailureHalfWayLeaveNothing) {
  auto smith = Smith();
  const std::string counts = Counts();
  auto booking = WithOptions(**smith, 9,
                             DuplicationXml({2}, "week-mode", "consistent-value=\"1\"", {2},
                                            "1/3/2027", "occurrences=\"2\""));
  RunResult r = Duplicate(**smith, *booking);
  EXPECT_TRUE(r.canOnly);
  EXPECT_FALSE(r.createdReq);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(Counts(), counts);

  r = Duplicate(**smith, *booking, false, true);
  EXPECT_TRUE(r.createdReq);
  EXPECT_FALSE(r.canOnly);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(
      Sqlite3("SELECT BKG_RES_ID, " + SqlTime("BKG_START") +
              ", BKG_STATUS, BRQ_STATUS "
              "FROM BKG JOIN BRQ ON BRQ_ID = BKG_BRQ_ID WHERE BKG_ID > 973 ORDER BY BKG_START"),
      "2|2027-03-02 09:00|R|S\n2|2027-03-09 09:00|R|S");

  // Resource 3 follows his own in every occurrence: the request already
  // raised for the first is undone with the rest.
  const std::string before = Counts();
  booking = WithOptions(**smith, 9,
                        DuplicationXml({2, 3}, "week-mode", "consistent-value=\"1\"", {2},
                                       "1/3/2027", "occurrences=\"2\""));
  try {
    Duplicate(**smith, *booking, false, true);
    ADD_FAILURE() << "not refused";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "You are not allowed to create a booking against Resource : Patel, Priya"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Counts(), before);
}

// With the prompt on, a three-day copy that would span a weekend stops the
// run before anything is kept; confirmed, the copies are written marked as
// booked on non-working time.
TEST_P(BookingDuplicationDemoTest, NonWorkingDaysAreConfirmedFirst) {
  TSettingsScope settings("[Global]\nBkgDuplicationPromptNonWorkingDays=1\n");
  auto admin = Admin();
  gateway::TBookingData source(4, 2, At("2027-03-03 09:00"), At("2027-03-05 17:30"));
  source.setID(-1);
  source.setBookTime(3 * 510);
  source.Loading = 100;
  bool created = false;
  bool canOnly = false;
  const int32_t id = CreateBooking(**admin, source, false, created, canOnly, 0);
  ASSERT_GT(id, 0);
  MarkLast();
  const std::string counts = Counts();
  // Every Friday from 5 March, twice, for resource 5.
  auto booking = WithOptions(**admin, id,
                             DuplicationXml({5}, "week-mode", "consistent-value=\"1\"", {5},
                                            "5/3/2027", "occurrences=\"2\""));
  RunResult r = Duplicate(**admin, *booking);
  EXPECT_TRUE(r.prompt);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(Counts(), counts);

  r = Duplicate(**admin, *booking, true);
  EXPECT_FALSE(r.prompt);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(Sqlite3("SELECT BKG_RES_ID, " + SqlTime("BKG_START") +
                    ", BKG_NON_WORK FROM BKG "
                    "WHERE BKG_ID > " +
                    std::to_string(lastBefore_) + " ORDER BY BKG_START"),
            "5|2027-03-05 09:00|1\n5|2027-03-12 09:00|1");
}

// With the prompt on, one-day copies that fall on working days are written
// without asking: each copy's days are counted from its first calendar day.
TEST_P(BookingDuplicationDemoTest, CopiesOnWorkingDaysAreNotAskedAbout) {
  TSettingsScope settings("[Global]\nBkgDuplicationPromptNonWorkingDays=1\n");
  auto admin = Admin();
  const int32_t source = NewDiaryBooking(**admin);
  auto booking = WithOptions(**admin, source,
                             DuplicationXml({5}, "week-mode", "consistent-value=\"1\"", {1},
                                            "1/3/2027", "occurrences=\"2\""));
  const RunResult r = Duplicate(**admin, *booking);
  EXPECT_FALSE(r.prompt);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(Sqlite3("SELECT BKG_RES_ID, " + SqlTime("BKG_START") +
                    ", BKG_NON_WORK FROM BKG WHERE BKG_ID > " + std::to_string(lastBefore_) +
                    " ORDER BY BKG_START"),
            "5|2027-03-01 09:00|0\n5|2027-03-08 09:00|0");
}

// The dialog's record of a booking that another session moved meanwhile:
// the copies are of the booking as stored when the run starts, its times
// of day included (the dialog's 14:00 start with the stored 12:00 end
// would give copies that end before they start).
TEST_P(BookingDuplicationDemoTest, ABookingChangedMeanwhileIsCopiedAsStored) {
  TSettingsScope settings(kFullNoDiaryLoading);
  auto admin = Admin();
  auto stale = WithOptions(**admin, 973,
                           DuplicationXml({4}, "week-mode", "consistent-value=\"1\"", {1},
                                          "1/3/2027", "occurrences=\"2\""));
  {
    auto other = Admin();
    auto moved = GetBooking(**other, 973, false);
    moved->setStartDate(At("2027-03-03 10:00"));
    moved->setEndDate(At("2027-03-03 12:00"));
    UpdateBooking(**other, *moved, moved->MakeBrq, 0);
  }
  admin->MakeCurrent();
  ASSERT_EQ(Sqlite3("SELECT " + SqlTime("BKG_START") + " FROM BKG WHERE BKG_ID = 973"),
            "2027-03-03 10:00");
  EXPECT_EQ(Duplicate(**admin, *stale).count, 2);
  EXPECT_EQ(Copies(),
            "4|2027-03-01 10:00|2027-03-01 12:00|P\n"
            "4|2027-03-08 10:00|2027-03-08 12:00|P");
}

// The dialog's record of a booking that another session deleted meanwhile:
// the run finds no booking to copy and writes nothing.
TEST_P(BookingDuplicationDemoTest, ABookingDeletedMeanwhileIsNotCopied) {
  auto admin = Admin();
  const int32_t id = NewDiaryBooking(**admin);
  auto stale = WithOptions(**admin, id,
                           DuplicationXml({5}, "week-mode", "consistent-value=\"1\"", {1},
                                          "1/3/2027", "occurrences=\"3\""));
  {
    auto other = Admin();
    bool deleted = false;
    bool requested = false;
    std::string message;
    DeleteBooking(**other, id, deleted, requested, message, false);
    ASSERT_TRUE(deleted) << message;
  }
  admin->MakeCurrent();
  const std::string counts = Counts();
  EXPECT_EQ(Duplicate(**admin, *stale).count, 0);
  EXPECT_EQ(Counts(), counts);
}

// A copy that no working day can hold has no working time: the copy of
// Monday 15 March finds no working day within the week after it (its
// source books one working day), so it stays on its own day off. The
// zero-time check is Administrator's right, set to refuse, and refuses it
// with the settings' text: the one configured (here the zero-loading text,
// the check that refused), else the default, also where the key is given
// without text. The run is one transaction: the copy of 8 March, written
// before it, is undone with the rest.
TEST_P(BookingDuplicationDemoTest, ACopyWithoutWorkingTimeIsRefusedWithTheSettingsText) {
  HolidayFortnight();
  const std::string byDefault = "You are not allowed to create a booking with zero time";
  const struct {
    const char* settings;  // KovaniGlobal.ini; none: a program without settings
    std::string message;
  } cases[] = {
      {nullptr, byDefault},
      {"[Global]\nZeroTimeMessage=No time to book\nZeroLoadingMessage=No loading to book\n",
       "No loading to book"},
      {"[Global]\nZeroTimeMessage=\nZeroLoadingMessage=\n", byDefault},
  };
  int32_t source = 0;
  {
    auto admin = Admin();
    source = NewDiaryBooking(**admin);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings != nullptr ? c.settings : "no settings");
    std::optional<TSettingsScope> settings;
    if (c.settings != nullptr) settings.emplace(c.settings);
    auto admin = Admin();
    auto booking = WithOptions(**admin, source, Mondays(4, 4));
    ExpectRefusedLeavingNothing(**admin, *booking, false, c.message);
  }
  // The copy of 8 March alone is written.
  auto admin = Admin();
  auto booking = WithOptions(**admin, source, Mondays(4, 2));
  EXPECT_EQ(Duplicate(**admin, *booking).count, 1);
  EXPECT_EQ(Copies(), "4|2027-03-08 09:00|2027-03-08 17:30|P");
}

// jsmith's copies of his own resource's booking are requests (confirmed):
// the copy of 15 March is refused by the request's rule on diary time, or,
// where his zero-time check is set to refuse, by that check first. Either
// way the request raised for 8 March is undone with the run.
TEST_P(BookingDuplicationDemoTest, ARequestedCopyWithoutWorkingTimeLeavesNoRequest) {
  HolidayFortnight();
  int32_t source = 0;
  {
    auto admin = Admin();
    source = NewDiaryBooking(**admin, 2);
  }
  const struct {
    const char* zeroCheck;  // jsmith's kvaBkgFrmCheckZero; none: his own ("None")
    const char* message;
  } cases[] = {
      {nullptr,
       "You can't submit a booking request for this resource.\r\nThe resource has no diary time "
       "defined for the date range submitted."},
      {"Error", "You are not allowed to create a booking with zero time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zeroCheck != nullptr ? c.zeroCheck : "None");
    std::map<std::string, std::string> overrides;
    if (c.zeroCheck != nullptr) overrides["kvaBkgFrmCheckZero"] = c.zeroCheck;
    auto smith = Smith(overrides);
    auto booking = WithOptions(**smith, source, Mondays(2, 4));
    ExpectRefusedLeavingNothing(**smith, *booking, true, c.message);
  }
  // The copy of 8 March alone is requested.
  auto smith = Smith();
  auto booking = WithOptions(**smith, source, Mondays(2, 2));
  const RunResult r = Duplicate(**smith, *booking, false, true);
  EXPECT_TRUE(r.createdReq);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(Copies(), "2|2027-03-08 09:00|2027-03-08 17:30|R");
}

KOV_BOOKINGDATA_TRANSPORTS(BookingDuplicationDemoTest);

}  // namespace kov::bookingdata::duplication_test
