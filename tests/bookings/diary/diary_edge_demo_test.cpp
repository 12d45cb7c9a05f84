// Edges of the diary cache and of a resource's diary history through the
// real layers: portal sessions over the stand-in server and its
// demonstration database, in process and over TCP. The sqlite3 program is
// the oracle of the days a resource's RSD rows put it in a diary group (the
// generated DGD rows of the groups in force, as the rest of the portal reads
// them).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"

namespace kov::bookings::diary_edge_demo_test {

using appserver::demo_test::Transport;
using demo_dates::At;
using demo_dates::SqlDay;
using domain::testing::RestoringDomainDemoTest;

std::vector<std::string> SetUpRows() {
  return {
      // Resource 3: a period that ends before it starts, and one that ends
      // where it starts; neither puts the resource in a group.
      "DELETE FROM RSD WHERE RSD_RES_ID = 3",
      "INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) VALUES (3, 1, " +
          SqlDay("2027-01-20") + ", " + SqlDay("2027-01-10") + "), (3, 2, " + SqlDay("2027-02-01") + ", " +
          SqlDay("2027-02-01") + ")",
      // Resource 4: UK Standard until 2027-01-19 with an empty period in the
      // middle of it; Part Time from 2027-01-19.
      "DELETE FROM RSD WHERE RSD_RES_ID = 4",
      "INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) VALUES (4, 1, " +
          SqlDay("2026-09-01") + ", " + SqlDay("2027-01-19") + "), (4, 2, " + SqlDay("2027-01-12") + ", " +
          SqlDay("2027-01-11") + "), (4, 2, " + SqlDay("2027-01-19") + ", NULL)",
      // Group 24 is based on a group that does not exist (so on the default
      // group, 9) and has a holiday of its own; group 5 is based on 24.
      "INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES (24, 'On Missing', 1, "
      "99), (5, 'On 24', 1, 24), (9, 'Default', 1, 0)",
      "INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES (24, " + SqlDay("2027-03-02") +
          ", 3), (9, " + SqlDay("2027-03-03") + ", 3)",
      // Group 25: a summer of the part-time week (Monday to Wednesday) with
      // a week of the lunch-break week inside it.
      "INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES (25, 'Summer', 1, 0)",
      "INSERT INTO DNW (DNW_DGP_ID, DNW_DWK_ID, DNW_START, DNW_END) VALUES (25, 2, " +
          SqlDay("2027-06-01") + ", " + SqlDay("2027-08-31") + "), (25, 3, " +
          SqlDay("2027-07-05") + ", " + SqlDay("2027-07-11") + ")",
      // Resource 5 works round the clock every day from the year 100 on.
      "INSERT INTO DDY (DDY_ID, DDY_DESCR, DDY_MINUTES, DDY_EMG_MINS, DDY_START, DDY_END) VALUES "
      "(5, 'Round the Clock', 1440, 0, 0, 1440)",
      "INSERT INTO DWP (DWP_DDY_ID, DWP_START, DWP_END) VALUES (5, 0, 1440)",
      "INSERT INTO DWK (DWK_ID, DWK_DESCR, DWK_START) VALUES (4, 'Every Day', " +
          SqlDay("2024-01-01") + ")",
      "INSERT INTO DWD (DWD_DWK_ID, DWD_SEQ, DWD_DDY_ID) VALUES (4, 1, 5)",
      "INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES (30, 'Round the "
      "Clock', 4, 0)",
      "UPDATE RSD SET RSD_DGP_ID = 30, RSD_START = " + SqlDay("0100-01-01") +
          " WHERE RSD_RES_ID = 5",
  };
}

class DiaryEdgeDemoTest : public RestoringDomainDemoTest {
 protected:
  DiaryEdgeDemoTest() : RestoringDomainDemoTest(SetUpRows()) {}

  TQ3DiaryCache& Cache() { return SessionDiaryCache(*session_); }

  int32_t OracleResourceDays(int32_t resId, const char* from, const char* to) const {
    const std::string out = Sqlite3(demo_dates::ResourceDaysSql(resId, from, to));
    int value = -1;
    if (std::sscanf(out.c_str(), "%d", &value) != 1) throw Exception("sqlite3: " + out);
    return value;
  }
};

TEST_P(DiaryEdgeDemoTest, APeriodEndingBeforeItStartsPutsTheResourceInNoGroup) {
  TServerResourceDiarys reader(*session_, "RES");
  struct Case {
    const char* what;
    int32_t resId;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"after a period that ends before it starts", 3, "2027-01-20", "2027-01-30"},
      {"after a period that ends where it starts", 3, "2027-02-01", "2027-02-10"},
      {"the whole span of the generated days", 3, "2026-09-01", "2027-06-30"},
      {"an empty period inside another group's period", 4, "2027-01-04", "2027-01-30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reader.totalWorkingTime(c.resId, At(c.from), At(c.to), false),
              OracleResourceDays(c.resId, c.from, c.to));
  }
  const core::THistoryArray history = ReadDiaryGroupHistory(*session_, 3);
  EXPECT_EQ(Cache().getDay(At("2027-01-25"), history), nullptr);
  EXPECT_EQ(Cache().getDay(At("2027-02-03"), history), nullptr);
}

TEST_P(DiaryEdgeDemoTest, AGroupOnAGroupOnAMissingGroupInheritsTheSameInEverySession) {
  // Each order in a session of its own (a new cache).
  const std::vector<std::vector<int32_t>> orders = {{24, 5}, {5, 24}, {99, 5}};
  for (const auto& order : orders) {
    SCOPED_TRACE("first asked: group " + std::to_string(order.front()));
    LogOn("Administrator", domain::testing::kAdminPassword);
    for (int32_t id : order) Cache().diary(id);
    const TQ3Diary* five = Cache().diary(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->fBasedOn, Cache().diary(24));
    // 24's own holiday and the default group's, through 24.
    EXPECT_EQ(five->getDay(At("2027-03-02")).fWorkingTime, 0);
    EXPECT_EQ(five->getDay(At("2027-03-03")).fWorkingTime, 0);
    EXPECT_EQ(five->getDay(At("2027-03-04")).fWorkingTime, 510);
  }
}

TEST_P(DiaryEdgeDemoTest, AnExceptionalWeekInsideAnotherGivesWayToItWhenItEnds) {
  const TQ3Diary* group = Cache().diary(25);
  ASSERT_NE(group, nullptr);
  struct Case {
    const char* what;
    const char* date;
    int32_t minutes;
  };
  const Case cases[] = {
      {"before the summer: the standard week's Thursday", "2027-05-27", 510},
      {"the summer's Thursday", "2027-06-03", 0},
      {"the summer's Wednesday", "2027-06-02", 510},
      {"the inner week's Thursday", "2027-07-08", 450},
      {"the inner week's last day, a Sunday", "2027-07-11", 0},
      {"the summer's Thursday after the inner week", "2027-07-15", 0},
      {"the summer's last day, a Tuesday", "2027-08-31", 510},
      {"after the summer: the standard week's Thursday", "2027-09-02", 510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(group->getDay(At(c.date), true).fWorkingTime, c.minutes);
  }
  // The week after the inner week: Monday to Wednesday of the summer.
  EXPECT_EQ(group->totalWorkingTime(At("2027-07-12"), At("2027-07-19"), false), 3 * 510);
}

TEST_P(DiaryEdgeDemoTest, AChangedDiaryReachesASessionWhenItLogsOnAgain) {
  // Resource 2 works UK Standard; Friday 2027-01-15 becomes a holiday
  // after this session has read its diary.
  TServerResourceDiarys reader(*session_, "RES");
  const auto friday = [&reader] {
    return reader.totalWorkingTime(2, At("2027-01-15"), At("2027-01-16"), false);
  };
  ASSERT_EQ(friday(), 510);
  Sqlite3Write("INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES (1, " +
               SqlDay("2027-01-15") + ", 3)");
  // The session keeps the diary it loaded.
  EXPECT_EQ(friday(), 510);
  LogOn("Administrator", domain::testing::kAdminPassword);
  TServerResourceDiarys again(*session_, "RES");
  EXPECT_EQ(again.totalWorkingTime(2, At("2027-01-15"), At("2027-01-16"), false), 0);
}

TEST_P(DiaryEdgeDemoTest, TheNetTotalIsNeverNegative) {
  // Resource 2 works UK Standard (09:00 to 17:30); resource 4 does from
  // Tuesday 2026-09-01 and has no group before.
  struct Case {
    const char* what;
    int32_t resId;
    const char* from;
    const char* to;
    int32_t expected;
  };
  const Case cases[] = {
      {"booked wholly before the window", 2, "2027-01-12 08:00", "2027-01-12 08:30", 0},
      {"booked wholly after the window", 2, "2027-01-12 18:00", "2027-01-12 19:00", 0},
      {"no diary on the first day: nothing is outside a window", 4, "2026-08-28 10:00",
       "2026-09-02 10:00", 510 + 60},
      {"no diary at all", 3, "2027-01-25 10:00", "2027-01-27 10:00", 0},
      {"an ordinary span", 2, "2027-01-12 10:00", "2027-01-12 15:00", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const core::THistoryArray history = ReadDiaryGroupHistory(*session_, c.resId);
    EXPECT_EQ(Cache().totalActualWorkingTime(At(c.from), At(c.to), history, false), c.expected);
  }
}

TEST_P(DiaryEdgeDemoTest, ASpanOfMillenniaCountsAtMostTheLargestCount) {
  // Round-the-clock days: 1440 minutes each. Over the 9,900 years from the
  // year 100 the count passes the 32-bit limit and stays there.
  TServerResourceDiarys reader(*session_, "RES");
  const core::THistoryArray history = ReadDiaryGroupHistory(*session_, 5);
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int64_t expected;
  };
  const Case cases[] = {
      {"the year 2028", "2028-01-01", "2029-01-01", 366 * 1440},
      {"a thousand years", "2000-01-01", "3000-01-01", int64_t{365243} * 1440},
      {"the years 100 to 9999", "0100-01-01", "9999-12-31 12:00", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reader.totalWorkingTime(5, At(c.from), At(c.to), false), c.expected);
    EXPECT_EQ(Cache().totalWorkingTimeDays(At(c.from), At(c.to), history), c.expected);
    EXPECT_EQ(Cache().totalActualWorkingTime(At(c.from), At(c.to), history, false), c.expected);
  }
}

KOV_DOMAIN_TRANSPORTS(DiaryEdgeDemoTest);

}  // namespace kov::bookings::diary_edge_demo_test
