// The session's diary cache and a resource's working minutes through the
// real layers: Administrator's portal session over the stand-in server and
// its demonstration database, in process and over TCP. The demonstration
// diaries (groups 1 "UK Standard", 2 "Part Time" and 3 "Lunch Breaks", based
// on 1) plus rows the suite's server starts with: a based-on chain of three groups,
// based-on loops, a "DEFAULT" group, and resources whose diary group changes,
// ends and starts late. The sqlite3 program is the oracle of whole days (the
// generated DGD rows and a week-pattern query of its own); the worked
// examples of partial days are checked to the minute.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "bookings/working_days/resource_diaries.h"
#include "core/time/date_time.h"
#include "demo_dates.h"
#include "domain_demo_fixture.h"
#include "restoring_domain_fixture.h"
#include "entity/entity_log.h"
#include "support/scoped_time_zone.h"

namespace kov::bookings::diary_cache_demo_test {

using appserver::demo_test::Transport;
using domain::testing::RestoringDomainDemoTest;
using domain::testing::LogCapture;

using demo_dates::At;
using demo_dates::SqlDay;

std::vector<std::string> SetUpRows() {
  return {
      // A based-on chain: C on B on A. A has an exceptional week.
      "INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES (10, 'Chain A', 1, 0), "
      "(11, 'Chain B', 1, 10), (12, 'Chain C', 1, 11)",
      "INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES (10, " + SqlDay("2027-02-01") +
          ", 3), (10, " + SqlDay("2027-02-02") + ", 3), (11, " + SqlDay("2027-02-02") + ", 1), (11, " +
          SqlDay("2027-02-03") + ", 3), (12, " + SqlDay("2027-02-04") + ", 3)",
      "INSERT INTO DNW (DNW_DGP_ID, DNW_DWK_ID, DNW_START, DNW_END) VALUES (10, 2, " +
          SqlDay("2027-02-08") + ", " + SqlDay("2027-02-14") + ")",
      // Loops: 20 and 21 on each other, 22 into the loop, 23 on itself,
      // 24 on a group that does not exist; 9 is the default group.
      "INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES (20, 'Loop A', 1, 21), "
      "(21, 'Loop B', 1, 20), (22, 'Into Loop', 1, 20), (23, 'Self', 1, 23), "
      "(24, 'On Missing', 1, 99), (9, 'DEFAULT', 2, 0)",
      "INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES (20, " + SqlDay("2027-03-01") +
          ", 3), (21, " + SqlDay("2027-03-02") + ", 3), (22, " + SqlDay("2027-03-03") + ", 3), (23, " +
          SqlDay("2027-03-04") + ", 3), (9, " + SqlDay("2027-03-01") + ", 3)",
      // Resource 7: UK Standard until Tuesday 2027-01-19, then Part Time
      // until 2027-03-01, then no diary, then Lunch Breaks from 2027-04-01.
      "UPDATE RSD SET RSD_END = " + SqlDay("2027-01-19") + " WHERE RSD_RES_ID = 7",
      "INSERT INTO RSD (RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) VALUES (7, 2, " +
          SqlDay("2027-01-19") + ", " + SqlDay("2027-03-01") + "), (7, 3, " + SqlDay("2027-04-01") +
          ", NULL)",
      // Resource 6: Lunch Breaks only from Wednesday 2027-01-13.
      "UPDATE RSD SET RSD_DGP_ID = 3, RSD_START = " + SqlDay("2027-01-13") + " WHERE RSD_RES_ID = 6",
      // Resource 5: a group that does not exist, so the default group.
      "UPDATE RSD SET RSD_DGP_ID = 99 WHERE RSD_RES_ID = 5",
      // Group 30: a three-day week from Monday 2027-01-04 of a kind with
      // two working periods (the lower id, inserted second, is the
      // window), a kind without one and a kind without a row, and an
      // exceptional day of a fourth kind.
      "INSERT INTO DDY (DDY_ID, DDY_DESCR, DDY_MINUTES, DDY_EMG_MINS, DDY_START, DDY_END) VALUES "
      "(40, 'Two periods', 400, 30, 0, 0), (41, 'No period', 300, 20, 0, 0), "
      "(43, 'Exceptional', 200, 10, 0, 0)",
      "INSERT INTO DWP (DWP_ID, DWP_DDY_ID, DWP_START, DWP_END) VALUES (901, 40, 600, 900), "
      "(900, 40, 480, 960), (902, 43, 420, 620)",
      "INSERT INTO DWK (DWK_ID, DWK_DESCR, DWK_START) VALUES (30, 'Three days', " +
          SqlDay("2027-01-04") + ")",
      "INSERT INTO DWD (DWD_DWK_ID, DWD_SEQ, DWD_DDY_ID) VALUES (30, 1, 40), (30, 2, 41), "
      "(30, 3, 42)",
      "INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES (30, 'Three days', 30, "
      "0)",
      "INSERT INTO DND (DND_DGP_ID, DND_DATE, DND_DDY_ID) VALUES (30, " + SqlDay("2027-01-07") +
          ", 43)",
  };
}

class DiaryCacheDemoTest : public RestoringDomainDemoTest {
 protected:
  DiaryCacheDemoTest() : RestoringDomainDemoTest(SetUpRows()) {}

  TQ3DiaryCache& Cache() { return SessionDiaryCache(*session_); }
  const TQ3Diary& Group(int32_t id) {
    const TQ3Diary* group = Cache().diary(id);
    if (group == nullptr) throw Exception("No diary group " + std::to_string(id));
    return *group;
  }

  int32_t OracleInt(const std::string& sql) const {
    const std::string out = Sqlite3(sql);
    int value = 0;
    if (std::sscanf(out.c_str(), "%d", &value) != 1) throw Exception("sqlite3: " + out);
    return value;
  }

  // The working minutes of a demonstration group's whole days from..to
  // (both included), from its week pattern and the exceptional days of the
  // group and of the group it is based on.
  int32_t OracleGroupDays(int32_t group, const char* from, const char* to, bool emergency) const {
    const std::string g = std::to_string(group);
    return OracleInt(
        "WITH RECURSIVE days(day) AS (SELECT " + SqlDay(from) +
        " UNION ALL SELECT day + 1 FROM days WHERE day < " + SqlDay(to) +
        "), n(len) AS (SELECT COUNT(*) FROM DWD JOIN DGP ON DWD_DWK_ID = DGP_DWK_ID WHERE DGP_ID "
        "= " + g + ") SELECT COALESCE(SUM(DDY_MINUTES" + (emergency ? " + DDY_EMG_MINS" : "") +
        "), 0) FROM days, n JOIN DGP ON DGP_ID = " + g +
        " JOIN DWK ON DWK_ID = DGP_DWK_ID JOIN DWD ON DWD_DWK_ID = DWK_ID AND DWD_SEQ = "
        "((CAST(day - DWK_START AS INTEGER) % len) + len) % len + 1 LEFT JOIN DND OWN ON "
        "OWN.DND_DGP_ID = DGP_ID AND OWN.DND_DATE = day LEFT JOIN DND BASE ON BASE.DND_DGP_ID = "
        "DGP_DRG_ID AND BASE.DND_DATE = day JOIN DDY ON DDY_ID = COALESCE(OWN.DND_DDY_ID, "
        "BASE.DND_DDY_ID, DWD_DDY_ID)");
  }

  // The generated days of the resource's diary groups on the days
  // from..to-1, each day with the group in force on it.
  int32_t OracleResourceDays(int32_t resId, const char* from, const char* to) const {
    return OracleInt(demo_dates::ResourceDaysSql(resId, from, to));
  }
};

TEST_P(DiaryCacheDemoTest, WorkedExamplesOfWorkingMinutes) {
  // Group 3: Monday to Friday 09:00 to 17:30 with 450 working minutes and
  // 60 emergency minutes; the bank holidays of group 1.
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    bool emergency;
    int32_t expected;
  };
  const Case cases[] = {
      {"10:00 to 15:00 on one day", "2027-01-12 10:00", "2027-01-12 15:00", false, 300},
      {"08:00 to 18:00 on one day", "2027-01-12 08:00", "2027-01-12 18:00", false, 450},
      {"06:00 to 07:00", "2027-01-12 06:00", "2027-01-12 07:00", false, 0},
      {"18:00 to 19:00", "2027-01-12 18:00", "2027-01-12 19:00", false, 0},
      {"Monday 15:00 to Thursday 10:00", "2027-01-11 15:00", "2027-01-14 10:00", false, 1110},
      {"Monday 10:00 to Wednesday 15:00", "2027-01-11 10:00", "2027-01-13 15:00", false, 1260},
      {"Monday 00:00 to Wednesday 00:00", "2027-01-11", "2027-01-13", false, 900},
      {"the same with emergency minutes", "2027-01-11", "2027-01-13", true, 1020},
      {"over a weekend", "2027-01-15 12:00", "2027-01-18 12:00", false, 330 + 180},
      {"Christmas Eve 10:00 to Tuesday 12:00 over two holidays", "2026-12-24 10:00",
       "2026-12-29 12:00", false, 450 + 180},
      {"starting on a holiday at noon", "2026-12-28 12:00", "2026-12-29 12:00", false, 180},
      {"ending on a holiday at noon", "2026-12-31 12:00", "2027-01-01 12:00", false, 330},
      {"an end before the start", "2027-01-13", "2027-01-11", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Group(3).totalWorkingTime(At(c.from), At(c.to), c.emergency), c.expected);
  }
}

TEST_P(DiaryCacheDemoTest, WholeDaysAgreeWithTheOracleInEveryZone) {
  struct Range {
    const char* what;
    const char* from;
    const char* to;
  };
  const Range ranges[] = {
      {"September into October", "2026-09-28", "2026-10-03"},
      {"the autumn clock change in Europe", "2026-10-23", "2026-10-27"},
      {"the autumn clock change in America", "2026-10-30", "2026-11-03"},
      {"the year end with its holidays", "2026-12-20", "2027-01-05"},
      {"the end of a February", "2027-02-25", "2027-03-03"},
      {"the spring clock change in Europe", "2027-03-26", "2027-03-30"},
      {"a leap day", "2028-02-27", "2028-03-02"},
      {"a leap year's February whole", "2028-02-01", "2028-02-29"},
      {"before the pattern's anchor", "2023-12-20", "2024-01-10"},
      {"a whole year", "2026-07-01", "2027-06-30"},
  };
  std::map<std::tuple<int32_t, const Range*, bool>, int32_t> oracle;
  for (int32_t group : {1, 2, 3})
    for (const Range& r : ranges)
      for (bool emergency : {false, true})
        oracle[{group, &r, emergency}] = OracleGroupDays(group, r.from, r.to, emergency);
  for (const char* zone : {"UTC", "Europe/London", "America/New_York", "Australia/Lord_Howe"}) {
    // A new session (a new cache) loads its diaries in this zone.
    LogOn("Administrator", domain::testing::kAdminPassword);
    test_support::ScopedTimeZone scope(zone);
    for (const auto& [key, expected] : oracle) {
      const auto& [group, r, emergency] = key;
      SCOPED_TRACE(std::string(zone) + ", group " + std::to_string(group) + ", " + r->what +
                   (emergency ? ", with emergency minutes" : ""));
      EXPECT_EQ(Group(group).totalWorkingTimeDays(At(r->from), At(r->to), emergency), expected);
      // The instant total of the same days: midnight to the next midnight.
      EXPECT_EQ(Group(group).totalWorkingTime(At(r->from), At(r->to) + 1, emergency), expected);
    }
  }
}

TEST_P(DiaryCacheDemoTest, AGroupInheritsTheExceptionalDaysOfItsChain) {
  struct Case {
    const char* what;
    int32_t group;
    const char* date;
    int32_t minutes;
  };
  const Case cases[] = {
      {"A's holiday", 10, "2027-02-01", 0},
      {"C inherits A's holiday through B", 12, "2027-02-01", 0},
      {"B's working day wins over A's holiday", 12, "2027-02-02", 510},
      {"A keeps its own holiday", 10, "2027-02-02", 0},
      {"B's holiday reaches C", 12, "2027-02-03", 0},
      {"nor does it reach A", 10, "2027-02-03", 510},
      {"C's own holiday", 12, "2027-02-04", 0},
      {"an ordinary Friday", 12, "2027-02-05", 510},
      {"A's exceptional (part-time) week: Thursday off", 10, "2027-02-11", 0},
      {"A's exceptional week: Wednesday works", 10, "2027-02-10", 510},
      {"the exceptional week is not inherited", 12, "2027-02-11", 510},
      {"after the exceptional week", 10, "2027-02-15", 510},
      {"a group on itself is on nothing", 23, "2027-03-04", 0},
      {"a group on itself works the next day", 23, "2027-03-05", 510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TQ3Day& day = Group(c.group).getDay(At(c.date), true);
    EXPECT_EQ(day.fWorkingTime, c.minutes);
  }
  // The demonstration group based on UK Standard has its bank holidays,
  // as its generated days have.
  EXPECT_EQ(Group(3).getDay(At("2026-12-28")).fWorkingTime, 0);
  EXPECT_EQ(Group(3).getDay(At("2026-12-28")).Fid, 3);
}

TEST_P(DiaryCacheDemoTest, ABasedOnLoopIsBrokenTheSameWhicheverGroupComesFirst) {
  // Each order in a session of its own (a new cache), as two users' sessions.
  const std::vector<std::vector<int32_t>> orders = {{20, 21, 22}, {22, 21, 20}, {21, 22, 20}};
  for (const auto& order : orders) {
    SCOPED_TRACE("first asked: group " + std::to_string(order.front()));
    LogOn("Administrator", domain::testing::kAdminPassword);
    LogCapture log;
    for (int32_t id : order) Group(id);
    EXPECT_EQ(Group(20).fBasedOn, nullptr);
    EXPECT_EQ(Group(21).fBasedOn, nullptr);
    EXPECT_EQ(Group(22).fBasedOn, &Group(20));
    EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                        "Diary group 20 is based on a loop of diary groups (20 -> 21 -> 20); it "
                        "is treated as based on no group"));
    EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                        "Diary group 21 is based on a loop of diary groups (21 -> 20 -> 21); it "
                        "is treated as based on no group"));
    // Each keeps its own exceptional days only; the group leading into the
    // loop inherits from its base.
    EXPECT_EQ(Group(20).getDay(At("2027-03-01")).fWorkingTime, 0);
    EXPECT_EQ(Group(20).getDay(At("2027-03-02")).fWorkingTime, 510);
    EXPECT_EQ(Group(21).getDay(At("2027-03-01")).fWorkingTime, 510);
    EXPECT_EQ(Group(21).getDay(At("2027-03-02")).fWorkingTime, 0);
    EXPECT_EQ(Group(22).getDay(At("2027-03-01")).fWorkingTime, 0);
    EXPECT_EQ(Group(22).getDay(At("2027-03-03")).fWorkingTime, 0);
  }
}

TEST_P(DiaryCacheDemoTest, AMissingGroupIsTheDefaultGroup) {
  // 99 has no row: the group described "DEFAULT" (any case) answers, for
  // the id itself and as the base of group 24.
  EXPECT_EQ(Cache().diary(99), &Group(9));
  EXPECT_EQ(Cache().diary(99), &Group(9));
  EXPECT_EQ(Group(24).fBasedOn, &Group(9));
  // 24 inherits the default group's holiday.
  EXPECT_EQ(Group(24).getDay(At("2027-03-01")).fWorkingTime, 0);
  // Resource 5's history names group 99: its days are the default group's
  // part-time week (a Thursday off, a Wednesday working).
  TServerResourceDiarys reader(*session_, "RES");
  EXPECT_EQ(reader.totalWorkingTime(5, At("2027-01-14"), At("2027-01-15"), false), 0);
  EXPECT_EQ(reader.totalWorkingTime(5, At("2027-01-13"), At("2027-01-14"), false), 510);
}

TEST_P(DiaryCacheDemoTest, AResourcesMinutesFollowItsChangesOfGroup) {
  TServerResourceDiarys reader(*session_, "RES");
  struct Case {
    const char* what;
    int32_t resId;
    const char* from;
    const char* to;
    int32_t expected;
  };
  const Case cases[] = {
      // UK Standard on Friday and Monday (the day before the change counts
      // in full), Part Time from Tuesday.
      {"across a change of group on a Tuesday", 7, "2027-01-15 12:00", "2027-01-20 12:00",
       330 + 510 + 510 + 180},
      {"wholly in the second group (a Thursday)", 7, "2027-01-21 10:00", "2027-01-21 12:00", 0},
      {"in the period without a diary", 7, "2027-03-08", "2027-03-13", 0},
      {"from no diary into Lunch Breaks", 7, "2027-03-30 12:00", "2027-04-02 12:00",
       450 + 180},
      {"starting before the first entry (Wednesday)", 6, "2027-01-11 10:00",
       "2027-01-14 10:00", 450 + 60},
      {"wholly before the first entry", 6, "2027-01-11 10:00", "2027-01-12 16:00", 0},
      {"a resource without a row", 999, "2027-01-11", "2027-01-15", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reader.totalWorkingTime(c.resId, At(c.from), At(c.to), false), c.expected);
  }
  // Whole days against the generated days of the groups in force.
  const std::pair<const char*, const char*> spans[] = {
      {"2027-01-04", "2027-02-01"}, {"2027-02-20", "2027-04-10"}, {"2026-09-01", "2027-06-30"}};
  for (int32_t resId : {6, 7, 8})
    for (const auto& [from, to] : spans) {
      SCOPED_TRACE("resource " + std::to_string(resId) + " from " + from + " to " + to);
      EXPECT_EQ(reader.totalWorkingTime(resId, At(from), At(to), false),
                OracleResourceDays(resId, from, to));
    }
}

TEST_P(DiaryCacheDemoTest, AResourcesDayComesFromItsHistory) {
  const core::THistoryArray history = ReadDiaryGroupHistory(*session_, 7);
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[2].HistoryID(), 0);  // the gap after Part Time ends
  EXPECT_EQ(history[2].HistoryStart(), At("2027-03-01"));
  struct Case {
    const char* date;
    int32_t expectedMinutes;  // -1: no day
  };
  const Case cases[] = {{"2019-12-31", -1}, {"2027-01-18", 510}, {"2027-01-21", 0},
                        {"2027-03-02", -1}, {"2027-04-01", 450}, {"2027-12-27", 450}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const TQ3Day* day = Cache().getDay(At(c.date), history);
    if (c.expectedMinutes < 0) {
      EXPECT_EQ(day, nullptr);
    } else {
      ASSERT_NE(day, nullptr);
      EXPECT_EQ(day->fWorkingTime, c.expectedMinutes);
    }
  }
  EXPECT_EQ(Cache().getDay(At("2027-01-18"), core::THistoryArray{}), nullptr);
}

// The day kinds of a group's week and exceptional days load together, each
// as it would alone: a kind's minutes from its row, its window from its
// working period of the lowest id (09:00 to 17:30 without one), and an
// empty day for a kind without a row; sqlite3 reads the same rows.
TEST_P(DiaryCacheDemoTest, AGroupsDayKindsLoadAsEachLoadsAlone) {
  const TQ3Diary& group = Group(30);
  for (const char* date : {"2027-01-04", "2027-01-05", "2027-01-06", "2027-01-07"}) {
    SCOPED_TRACE(date);
    const TQ3Day& day = group.getDay(At(date), true);
    const std::string shown = std::to_string(day.Fid) + "|" + day.fDescription + "|" +
                              std::to_string(day.fWorkingTime) + "|" +
                              std::to_string(day.FemergencyTime) + "|" +
                              std::to_string(day.fStartTime) + "|" + std::to_string(day.fEndTime);
    const std::string kind =
        "COALESCE((SELECT DND_DDY_ID FROM DND WHERE DND_DGP_ID = 30 AND DND_DATE = " +
        SqlDay(date) + "), (SELECT DWD_DDY_ID FROM DWD WHERE DWD_DWK_ID = 30 AND DWD_SEQ = " +
        "CAST((" + SqlDay(date) + ") - (" + SqlDay("2027-01-04") + ") AS INTEGER) % 3 + 1))";
    EXPECT_EQ(shown,
              Sqlite3("SELECT K.ID || '|' || COALESCE(DDY_DESCR, '') || '|' || "
                      "COALESCE(DDY_MINUTES, 0) || '|' || COALESCE(DDY_EMG_MINS, 0) || '|' || "
                      "CASE WHEN DDY_ID IS NULL THEN 0 ELSE COALESCE(P.DWP_START, 540) END || '|' "
                      "|| CASE WHEN DDY_ID IS NULL THEN 0 ELSE COALESCE(P.DWP_END, 1050) END "
                      "FROM (SELECT " + kind + " AS ID) K LEFT JOIN DDY ON DDY_ID = K.ID LEFT "
                      "JOIN DWP P ON P.DWP_ID = (SELECT MIN(DWP_ID) FROM DWP WHERE DWP_DDY_ID = "
                      "K.ID)"));
  }
}

TEST_P(DiaryCacheDemoTest, TheNetTotalTakesOffTheBookedMinutesOutsideTheWindow) {
  const core::THistoryArray history = ReadDiaryGroupHistory(*session_, 6);  // Lunch Breaks
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    int32_t expected;
  };
  const Case cases[] = {
      {"inside the window", "2027-01-19 10:00", "2027-01-19 15:00", 300},
      {"outside at both ends of one day", "2027-01-19 07:00", "2027-01-19 19:00", 510},
      {"starting an hour early over two days", "2027-01-19 08:00", "2027-01-20 12:00",
       450 + 180 - 60},
      {"ending an hour late over two days", "2027-01-19 12:00", "2027-01-20 18:30",
       330 + 450 - 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Cache().totalActualWorkingTime(At(c.from), At(c.to), history, false), c.expected);
  }
}

KOV_DOMAIN_TRANSPORTS(DiaryCacheDemoTest);

}  // namespace kov::bookings::diary_cache_demo_test
