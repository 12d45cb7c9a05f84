// A booking cut into its days through the real layers: Administrator's
// portal session over the stand-in server and its demonstration database,
// in process and over TCP. Resource 6 works the "Lunch Breaks" diary
// (Monday to Friday 09:00 to 17:30, 450 working minutes, 60 emergency
// minutes, the UK bank holidays); booking 9's row is given the dates and
// flags of each case. The sqlite3 program is the oracle of what is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookings/sub_bookings/sub_bookings.h"
#include "core/time/date_time.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings::sub_bookings_demo_test {

using appserver::demo_test::Transport;
using domain::testing::RestoringDomainDemoTest;

using demo_dates::At;

// Each test overwrites booking 9's row in memory, lets the session's creator cut it into days and
// has updateBookingfrom write the totals back into the same row. The order matters, since the
// split reads the row's dates and flags and the write-back then replaces them. Tests that need the
// stored result post the row and ask sqlite3; the others cancel the edit.
class SubBookingsDemoTest : public RestoringDomainDemoTest {
 protected:
  // The statement moves resource 6 to diary group 3, whose windows and minutes the expected
  // figures below rest on.
  SubBookingsDemoTest()
      : RestoringDomainDemoTest({"UPDATE RSD SET RSD_DGP_ID = 3 WHERE RSD_RES_ID = 6"}) {}

  // Booking 9's row, in the edit state, for resource 6 over the span.
  schema::TQ3DataSet& Booking(entity::TRowQuery& query, const char* from, const char* to,
                              int nonDiary, int nonWork) {
    // The caller supplies the query because the returned row is reached through it, so the query
    // has to stay open until the row has been cancelled or posted.
    schema::TQ3DataSet& row = query.Open();
    row.Edit();
    row.FieldByName("BKG_RES_ID").SetAsInteger(6);
    row.FieldByName("BKG_START").SetAsDateTime(At(from));
    row.FieldByName("BKG_END").SetAsDateTime(At(to));
    row.FieldByName("BKG_NON_DIARY").SetAsInteger(nonDiary);
    row.FieldByName("BKG_NON_WORK").SetAsInteger(nonWork);
    // With the time not fixed and the loading at 100, BKG_TIME comes out as the plain sum of the
    // days' minutes. Tests of loading or fixed time override these fields after the call.
    row.FieldByName("BKG_FIXEDTIME").SetAsInteger(0);
    row.FieldByName("BKG_LOADING").SetAsFloat(100);
    row.FieldByName("BKG_CUSTOM_RATE").SetAsString("N");
    return row;
  }

  // This creator works without rates, which is why the tests expect zero costs and a zero
  // BKG_RATE1.
  TSubbookingCreator& Creator() { return SessionSubBookingNoRatesCreator(*session_); }
};

// The from and to values are minutes after midnight, so 540 is 09:00 and 1050 is 17:30. The
// minutes are working time and can be less than the span: 540 to 1050 covers 510 minutes but
// counts 450.
struct Day {
  const char* date;
  int32_t from, to, minutes;
};

// Each case checks the days first and then the row, because the write-back also moves the
// booking's start and end to the first and last day that count.
TEST_P(SubBookingsDemoTest, ABookingIsCutIntoItsDays) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int nonDiary, nonWork;
    std::vector<Day> days;
    const char* start;  // BKG_START and BKG_END written back
    const char* end;
  };
  // A diary-bound day counts 450 minutes, or 510 with the 60 emergency minutes. A non-diary
  // booking counts clock time on a cut first or last day, such as 660 to 1050 giving 390, and
  // diary minutes on a full day between. From 07:00 to 19:00 on one day gives 120 before the
  // window, 450 inside it and 90 after it, 660 in all.
  const Case cases[] = {
      {"bound to the diary: whole days, snapped to the windows", "2027-01-11 11:00",
       "2027-01-13 14:00", 0, 0,
       {{"2027-01-11", 540, 1050, 450}, {"2027-01-12", 540, 1050, 450},
        {"2027-01-13", 540, 1050, 450}},
       "2027-01-11 09:00", "2027-01-13 17:30"},
      {"with the emergency minutes", "2027-01-11 11:00", "2027-01-12 14:00", 0, 1,
       {{"2027-01-11", 540, 1050, 510}, {"2027-01-12", 540, 1050, 510}}, "2027-01-11 09:00",
       "2027-01-12 17:30"},
      {"non-diary: its own times on the first and last day", "2027-01-11 11:00",
       "2027-01-13 14:00", 1, 0,
       {{"2027-01-11", 660, 1050, 390}, {"2027-01-12", 540, 1050, 450},
        {"2027-01-13", 540, 840, 300}},
       "2027-01-11 11:00", "2027-01-13 14:00"},
      {"non-diary on one day, outside the window at both ends", "2027-01-12 07:00",
       "2027-01-12 19:00", 1, 0, {{"2027-01-12", 420, 1140, 660}}, "2027-01-12 07:00",
       "2027-01-12 19:00"},
      {"non-diary on one day, wholly before the window: its own minutes", "2027-01-12 06:00",
       "2027-01-12 08:00", 1, 0, {{"2027-01-12", 360, 480, 120}}, "2027-01-12 06:00",
       "2027-01-12 08:00"},
      {"non-diary on one day, from before the window into it", "2027-01-12 07:00",
       "2027-01-12 10:00", 1, 0, {{"2027-01-12", 420, 600, 180}}, "2027-01-12 07:00",
       "2027-01-12 10:00"},
      {"non-diary on one day, wholly after the window", "2027-01-12 18:00", "2027-01-12 20:00", 1,
       0, {{"2027-01-12", 1080, 1200, 120}}, "2027-01-12 18:00", "2027-01-12 20:00"},
      {"non-diary ending before it starts on one day: nothing", "2027-01-12 06:00",
       "2027-01-12 05:00", 1, 0, {}, "2027-01-12 06:00", "2027-01-12 05:00"},
      {"non-diary starting after the window: the first day counts nothing", "2027-01-11 20:00",
       "2027-01-13 14:00", 1, 0,
       {{"2027-01-12", 540, 1050, 450}, {"2027-01-13", 540, 840, 300}}, "2027-01-12 09:00",
       "2027-01-13 14:00"},
      {"over a weekend and the bank holidays", "2026-12-24 10:00", "2026-12-29 12:00", 0, 0,
       {{"2026-12-24", 540, 1050, 450}, {"2026-12-29", 540, 1050, 450}}, "2026-12-24 09:00",
       "2026-12-29 17:30"},
      {"wholly on days without work: no day, the dates kept", "2026-12-25 10:00",
       "2026-12-28 12:00", 0, 0, {}, "2026-12-25 10:00", "2026-12-28 12:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 9");
    schema::TQ3DataSet& row = Booking(query, c.from, c.to, c.nonDiary, c.nonWork);
    const ArrayOfSbkInfo subs = Creator().constructSubBookings(row);
    // This must be an ASSERT, because the loop below indexes the expected days by the position of
    // the actual ones.
    ASSERT_EQ(subs.size(), c.days.size());
    int32_t total = 0;
    for (size_t i = 0; i < subs.size(); ++i) {
      EXPECT_EQ(subs[i].date, At(c.days[i].date));
      EXPECT_EQ(subs[i].startTime, c.days[i].from);
      EXPECT_EQ(subs[i].EndTime, c.days[i].to);
      EXPECT_EQ(subs[i].time, c.days[i].minutes);
      EXPECT_EQ(subs[i].cost1, 0);
      total += c.days[i].minutes;
    }
    updateBookingfrom(row, subs);
    // At 100 percent loading the stored time equals the sum of the days, and it is 0 when no day
    // was produced.
    EXPECT_EQ(row.FieldByName("BKG_TIME").AsInteger(), total);
    // Comparing the formatted text avoids a false mismatch from the last bits of a floating-point
    // date.
    EXPECT_EQ(core::DateTimeToText(row.FieldByName("BKG_START").AsDateTime()),
              core::DateTimeToText(At(c.start)));
    EXPECT_EQ(core::DateTimeToText(row.FieldByName("BKG_END").AsDateTime()),
              core::DateTimeToText(At(c.end)));
    EXPECT_EQ(row.FieldByName("BKG_RATE1").AsFloat(), 0);
    // Nothing is posted here, so the next case again starts from the stored row.
    row.Cancel();
    query.Close();
  }
}

// The fixed-time flag decides which value is derived. When it is 0, the time follows from the
// loading; when it is 1, the loading follows from the time. Both halves use a Monday and a Tuesday
// of 450 minutes each.
TEST_P(SubBookingsDemoTest, TimeOrLoadingFollowsTheOtherAndTheRowStores) {
  {
    // 900 minutes at 50 %: 450 minutes.
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 9");
    schema::TQ3DataSet& row = Booking(query, "2027-01-11", "2027-01-12 23:00", 0, 0);
    row.FieldByName("BKG_LOADING").SetAsFloat(50);
    updateBookingfrom(row, Creator().constructSubBookings(row));
    EXPECT_EQ(row.FieldByName("BKG_TIME").AsInteger(), 450);
    row.Cancel();
    query.Close();
  }
  // A fixed 450 minutes over 900: 50 %, stored and read back by sqlite3.
  entity::TRowQuery query(*session_, "BKG", "BKG_ID = 9");
  schema::TQ3DataSet& row = Booking(query, "2027-01-11", "2027-01-12 23:00", 0, 0);
  // The loading of 100 set by Booking must be replaced here: 450 of 900 minutes gives 50.
  row.FieldByName("BKG_FIXEDTIME").SetAsInteger(1);
  row.FieldByName("BKG_TIME").SetAsInteger(450);
  updateBookingfrom(row, Creator().constructSubBookings(row));
  row.Post();
  query.Close();
  // Adding 2415018.5 turns a day number counted from 30 December 1899 into the Julian day that
  // strftime expects. The times read 09:00 and 17:30 although the booking was given midnight and
  // 23:00, since a diary-bound booking snaps to the windows.
  EXPECT_EQ(Sqlite3("SELECT BKG_RES_ID, BKG_TIME, BKG_LOADING, strftime('%Y-%m-%d %H:%M', "
                    "BKG_START + 2415018.5), strftime('%Y-%m-%d %H:%M', BKG_END + 2415018.5) "
                    "FROM BKG WHERE BKG_ID = 9"),
            "6|450|50.0|2027-01-11 09:00|2027-01-12 17:30");
}

// The ten days hold 4,500 minutes, so a billion percent asks for 45,000,000,000, far beyond 32
// bits. The result must stop at the nearest limit on either side, while 200 percent still gives an
// exact 9,000.
TEST_P(SubBookingsDemoTest, AHugeLoadingStoresTheLargestTimeNotAWrappedOne) {
  // Ten working days of 450 minutes at the loadings below; BKG_TIME holds
  // a 32-bit count.
  struct Case {
    const char* what;
    double loading;
    const char* stored;
  };
  const Case cases[] = {
      {"a billion percent", 1e9, "2147483647"},
      {"minus a billion percent", -1e9, "-2147483648"},
      {"twice the working time", 200, "9000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    entity::TRowQuery query(*session_, "BKG", "BKG_ID = 9");
    schema::TQ3DataSet& row = Booking(query, "2027-01-11", "2027-01-22 23:00", 0, 0);
    row.FieldByName("BKG_LOADING").SetAsFloat(c.loading);
    updateBookingfrom(row, Creator().constructSubBookings(row));
    row.Post();
    query.Close();
    EXPECT_EQ(Sqlite3("SELECT BKG_TIME FROM BKG WHERE BKG_ID = 9"), c.stored);
  }
}

TEST_P(SubBookingsDemoTest, StoredSplitsAndLinksAreRemoved) {
  const auto count = [this](const std::string& bookings) {
    return Sqlite3("SELECT COUNT(*) FROM SBK WHERE SBK_BKG_ID IN (" + bookings + ")");
  };
  // Without stored splits at the start, the zero count after the deletion would prove nothing.
  ASSERT_NE(count("1, 2"), "0");
  const std::string others = count("3");
  EXPECT_TRUE(deleteIDSubBookings(*session_, {1, 2}));
  EXPECT_EQ(count("1, 2"), "0");
  EXPECT_EQ(count("3"), others);
  // An empty list of bookings is a valid request and also reports success.
  EXPECT_TRUE(deleteIDSubBookings(*session_, {}));

  // A cleared link is stored as 0, not as NULL, which sqlite3 would print as an empty column.
  // Booking 902 names 65, not 904, so its link must survive.
  updateBkgsWhichLinkToBkgId(*session_, 904);
  EXPECT_EQ(Sqlite3("SELECT BKG_ID, BKG_BKG_ID FROM BKG WHERE BKG_ID IN (902, 903) ORDER BY 1"),
            "902|65\n903|0");
}

// Parameterised tests run only for the parameters a suite is instantiated with, so this line is
// what makes the cases above run.
KOV_DOMAIN_TRANSPORTS(SubBookingsDemoTest);

}  // namespace kov::bookings::sub_bookings_demo_test
