// Working time and non-working days through the data gateway over the
// stand-in server and the demonstration database, in process and over TCP,
// as Administrator and jsmith. The demonstration diaries: group 1 "UK
// Standard" (Monday to Friday, 09:00 to 17:30, 510 minutes, public holidays
// on 25 and 28 December 2026 and 1 January 2027), group 2 "Part Time"
// (Monday to Wednesday). Each server adds a group whose days are all off
// (resource 6) and RSD rows of resource 50 that give other tables' date
// ranges. The sqlite3 program is the oracle: it walks the week patterns and
// exceptional days itself for the dates outside the generated day rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bookingdata/working_time/booking_times.h"
#include "bookingdata/working_time/non_working_days.h"
#include "bookingdata/working_time/working_time.h"
#include "core/time/calendar_dates.h"
#include "core/time/date_time.h"
#include "gateway/data_gateway.h"
#include "gateway/working_time_hooks.h"
#include "working_time/gateway_suite_fixture.h"

namespace kov::bookingdata::working_time_demo_test {
namespace {

using gateway_suite::SqlDay;

core::TDateTime At(const std::string& text) {
  core::TDateTime value = 0;
  EXPECT_TRUE(core::TryTextToDateTime(text, value)) << text;
  return value;
}

struct WorkingTimeRows {
  static std::vector<std::string> Rows() {
    return {
        "INSERT INTO DWK (DWK_ID, DWK_DESCR, DWK_START) VALUES (9, 'Never', " +
            SqlDay("2024-01-01") + ")",
        "INSERT INTO DWD (DWD_DWK_ID, DWD_SEQ, DWD_DDY_ID) VALUES (9, 1, 2)",
        "INSERT INTO DGP (DGP_ID, DGP_DESCR, DGP_DWK_ID, DGP_DRG_ID) VALUES (30, 'Never', 9, 0)",
        "UPDATE RSD SET RSD_DGP_ID = 30 WHERE RSD_RES_ID = 6",
        // Date ranges of other records: 901 only an end, 902 both ends,
        // 903 neither.
        "INSERT INTO RSD (RSD_ID, RSD_RES_ID, RSD_DGP_ID, RSD_START, RSD_END) VALUES "
        "(901, 50, 1, NULL, " + SqlDay("2027-01-06") + "), (902, 50, 1, " + SqlDay("2027-01-05") +
            ", " + SqlDay("2027-01-07") + "), (903, 50, 1, NULL, NULL)",
        // jsmith reads every resource but 5: the rule for every other
        // resource becomes one rule per readable resource.
        "DELETE FROM TAC WHERE TAC_ROL_ID = 8 AND TAC_TBL = 'RES' AND TAC_FLD_VAL = '*'",
        "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, TAC_FLD_VAL, TAC_LEVEL) "
        "SELECT 8, 'RES', '', 'RES_ID', CAST(RES_ID AS TEXT), 1 FROM RES WHERE RES_ID NOT IN (2, 5)",
    };
  }
};

class WorkingTimeTest : public gateway_suite::GatewaySuiteTest<WorkingTimeRows> {
 protected:
  // The d/m/yyyy days from..to (both included) on which group 1 has no
  // working minutes, by its week pattern and exceptional days; weekends
  // only when asked.
  std::vector<std::string> OracleDaysOff(const std::string& from, const std::string& to,
                                         bool weekends) const {
    const std::string sql =
        "WITH RECURSIVE days(day) AS (SELECT " + SqlDay(from) +
        " UNION ALL SELECT day + 1 FROM days WHERE day < " + SqlDay(to) +
        ") SELECT CAST(strftime('%d', day + 2415018.5) AS INTEGER) || '/' || "
        "CAST(strftime('%m', day + 2415018.5) AS INTEGER) || '/' || strftime('%Y', day + "
        "2415018.5) FROM days JOIN DGP ON DGP_ID = 1 JOIN DWK ON DWK_ID = DGP_DWK_ID "
        "JOIN DWD ON DWD_DWK_ID = DWK_ID AND DWD_SEQ = CAST(day - DWK_START AS INTEGER) % "
        "(SELECT COUNT(*) FROM DWD W WHERE W.DWD_DWK_ID = DWK_ID) + 1 "
        "LEFT JOIN DND ON DND_DGP_ID = 1 AND DND_DATE = day "
        "JOIN DDY ON DDY_ID = COALESCE(DND_DDY_ID, DWD_DDY_ID) WHERE DDY_MINUTES = 0" +
        std::string(weekends ? "" : " AND strftime('%w', day + 2415018.5) NOT IN ('0', '6')") +
        " ORDER BY day";
    return Lines(Sqlite3(sql));
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return lines;
  }
};

// The texts of the elements of that name inside the n-th "entry".
std::vector<std::string> Values(const std::string& xml, const std::string& name, int entry = 0) {
  size_t at = 0;
  for (int i = 0; i <= entry; ++i) {
    at = xml.find("<entry>", at);
    if (at == std::string::npos) return {};
    at += 7;
  }
  const size_t end = xml.find("</entry>", at);
  std::vector<std::string> values;
  const std::string open = "<" + name + ">";
  const std::string close = "</" + name + ">";
  for (size_t p = xml.find(open, at); p != std::string::npos && p < end;
       p = xml.find(open, p + 1)) {
    const size_t from = p + open.size();
    values.push_back(xml.substr(from, xml.find(close, from) - from));
  }
  return values;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_P(WorkingTimeTest, EndDateAfterWorkingDays) {
  auto s = Admin();
  struct Case {
    const char* start;
    int32_t days;
    int32_t res;
    const char* expected;
  } cases[] = {
      {"2027-01-15 09:00", 3, 2, "2027-01-19 09:00"},  // Friday: Friday, Monday, Tuesday
      {"2027-01-15 09:00", 3, 6, "2027-02-05 09:00"},  // never works: 21 days on
      {"2027-01-15 09:00", 1, 2, "2027-01-15 09:00"},  // the start day is worked
      {"2027-01-16 09:00", 1, 2, "2027-01-18 09:00"},  // Saturday: Monday
      {"2027-01-15 09:00", 0, 2, "2027-01-15 09:00"},  // no days: the start
      {"2026-12-24 09:00", 2, 2, "2026-12-29 09:00"},  // over the holidays of 25 and 28
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + std::string(" +") + std::to_string(c.days));
    EXPECT_EQ(core::DateTimeToText(GetBkgEndDate(s->gateway, At(c.start), c.days, c.res, false)),
              core::DateTimeToText(At(c.expected)));
  }
}

TEST_P(WorkingTimeTest, WorkingMinutesAndDaysOfRanges) {
  for (const bool admin : {true, false}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    auto s = admin ? Admin() : Smith();
    // Saturday to Monday: the Monday's minutes, as the generated day rows say.
    const std::string monday = Sqlite3(
        "SELECT DGD_WORK_MINUTES FROM DGD WHERE DGD_DGP_ID = 1 AND DGD_DATE = " +
        SqlDay("2027-01-18"));
    EXPECT_EQ(std::to_string(GetWorkingTime(s->gateway, 2, At("2027-01-16"), At("2027-01-18"))),
              monday);
    EXPECT_EQ(GetWorkingTime(s->gateway, 2, At("2027-01-18"), At("2027-01-16")), 0);
    // Resource below 1: the user's own (jsmith is resource 2, Administrator 1;
    // both UK Standard).
    EXPECT_EQ(GetWorkingTime(s->gateway, 0, At("2027-01-16"), At("2027-01-18")), 510);
    // Across a year, against the oracle's walk of the week pattern.
    const std::string from = "2026-07-01";
    const std::string to = "2027-06-30";
    const int32_t days = static_cast<int32_t>(At(to) - At(from)) + 1;
    const auto daysOff = OracleDaysOff(from, to, true);
    EXPECT_EQ(GetWorkingDays(s->gateway, 2, At(from), At(to), false),
              days - static_cast<int32_t>(daysOff.size()));
    EXPECT_EQ(GetWorkingTime(s->gateway, 2, At(from), At(to)),
              510 * (days - static_cast<int32_t>(daysOff.size())));
    EXPECT_EQ(GetWorkingDays(s->gateway, 6, At(from), At(to), true), 0);
  }
}

TEST_P(WorkingTimeTest, WorkingDayAndWorkingTime) {
  auto s = Admin();
  const core::TDateTime monday = At("2027-01-18");
  EXPECT_TRUE(IsWorkingDay(s->gateway, 2, monday + 0.7, false));
  EXPECT_FALSE(IsWorkingDay(s->gateway, 2, At("2027-01-16"), true));
  EXPECT_FALSE(IsWorkingDay(s->gateway, 2, At("2026-12-25"), false));
  EXPECT_FALSE(IsWorkingDay(s->gateway, 6, monday, true));
  EXPECT_TRUE(IsWorkingTime(s->gateway, 2, monday, core::EncodeTime(12, 0, 0, 0),
                            core::EncodeTime(13, 0, 0, 0)));
  EXPECT_FALSE(IsWorkingTime(s->gateway, 2, monday, core::EncodeTime(18, 0, 0, 0),
                             core::EncodeTime(19, 0, 0, 0)));
  EXPECT_FALSE(IsWorkingTime(s->gateway, 2, At("2027-01-16"), core::EncodeTime(12, 0, 0, 0),
                             core::EncodeTime(13, 0, 0, 0)));
  const bookings::TQ3Day day = GetDay(s->gateway, 2, monday + 0.5);
  EXPECT_EQ(day.fStartTime, 540);
  EXPECT_EQ(day.fEndTime, 1050);
  EXPECT_EQ(day.fWorkingTime, 510);
  EXPECT_EQ(GetDay(s->gateway, 999, monday).fWorkingTime, 0);  // no such resource: no diary
}

// Other code asks the gateway through its interface; the answers are the
// booking data access's once it registered them, and a clear error before.
TEST_P(WorkingTimeTest, TheGatewayAnswersThroughItsInterface) {
  auto s = Admin();
  gateway::IGetDBData& asked = s->gateway;
  const gateway::TWorkingTimeHooks previous = gateway::SetWorkingTimeHooks({});
  EXPECT_THROW(asked.IsWorkingDay(2, At("2027-01-18"), false), gateway::EWorkingTimeMissing);
  RegisterWorkingTime();
  EXPECT_TRUE(asked.IsWorkingDay(2, At("2027-01-18"), false));
  EXPECT_FALSE(asked.IsWorkingDay(2, At("2027-01-16"), true));
  EXPECT_TRUE(asked.IsWorkingTime(2, At("2027-01-18"), 12.0 / 24, 13.0 / 24));
  EXPECT_FALSE(asked.IsWorkingTime(2, At("2027-01-18"), 18.0 / 24, 19.0 / 24));
  gateway::SetWorkingTimeHooks(previous);
}

// Time-window mode over a year: a day off of the resource is marked with
// "st" and "et"; working days are not written. Non-integer ids are
// skipped; a resource that never works has every day marked.
TEST_P(WorkingTimeTest, NonWorkingDaysOfAResourceAcrossAYear) {
  for (const bool admin : {true, false}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    auto s = admin ? Admin() : Smith();
    for (const bool weekends : {false, true}) {
      SCOPED_TRACE(weekends ? "with weekends" : "without weekends");
      const std::string xml = GetNonWorkingDaysAsXml(
          s->gateway, "<ids><id>2</id><id>x</id><id>6</id></ids>", At("2026-07-01"),
          At("2027-06-30"), 0, 1.0, "RES", false, weekends);
      EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml.substr(0, 80);
      EXPECT_EQ(Count(xml, "<entry>"), 2u);
      EXPECT_EQ(Values(xml, "id", 0), std::vector<std::string>{"2"});
      EXPECT_EQ(Values(xml, "date", 0), OracleDaysOff("2026-07-01", "2027-06-30", weekends));
      // Each marked day of resource 2 is a whole day off: the searches meet
      // at the mark time.
      EXPECT_NE(xml.find("<st h=\"10\" m=\"0\"></st><et h=\"10\" m=\"0\"></et>"), std::string::npos)
          << xml.substr(0, 400);
      const size_t walked = weekends ? 365 : 261;
      EXPECT_EQ(Values(xml, "date", 1).size(), walked);
      EXPECT_EQ(Values(xml, "id", 1), std::vector<std::string>{"6"});
    }
  }
}

// A resource the user may not read keeps its entry but shows no day of its
// diary; Administrator, whom no record rule limits, sees its days off.
TEST_P(WorkingTimeTest, AnUnreadableResourceShowsNoDiary) {
  const std::string ids = "<ids><id>2</id><id>5</id></ids>";
  for (const bool admin : {true, false}) {
    SCOPED_TRACE(admin ? "Administrator" : "jsmith");
    auto s = admin ? Admin() : Smith();
    for (const bool hours : {false, true}) {
      SCOPED_TRACE(hours ? "hour mode" : "time-window mode");
      const std::string xml = GetNonWorkingDaysAsXml(s->gateway, ids, At("2027-01-01"),
                                                     At("2027-01-31"), 0, 1.0, "RES", hours, true);
      EXPECT_EQ(Count(xml, "<entry>"), 2u);
      EXPECT_EQ(Values(xml, "id", 1), std::vector<std::string>{"5"});
      // Resources 2 and 5 share the "UK Standard" diary.
      if (!hours) {
        EXPECT_EQ(Values(xml, "date", 0), OracleDaysOff("2027-01-01", "2027-01-31", true));
      }
      EXPECT_FALSE(Values(xml, "date", 0).empty());
      if (admin) {
        EXPECT_EQ(Values(xml, "date", 1), Values(xml, "date", 0));
      } else {
        EXPECT_TRUE(Values(xml, "date", 1).empty()) << xml.substr(0, 600);
      }
    }
  }
}

// Hour mode: each hour of the window the resource does not work; the day
// window up to the next midnight ends with the hour 23:00 to 23:59 (a window
// ending later would never be left).
TEST_P(WorkingTimeTest, NonWorkingHours) {
  auto s = Admin();
  // Friday 2027-01-15 (09:00 to 17:30) and Saturday 16 walked with weekends.
  const std::string xml = GetNonWorkingDaysAsXml(s->gateway, "<ids><id>2</id></ids>",
                                                 At("2027-01-15"), At("2027-01-16"), 0, 1.0,
                                                 "RES", true, true);
  std::vector<std::string> hours = Values(xml, "time");
  std::vector<std::string> expected;
  for (int h : {0, 1, 2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 21, 22, 23}) expected.push_back(std::to_string(h));
  for (int h = 0; h < 24; ++h) expected.push_back(std::to_string(h));
  EXPECT_EQ(hours, expected);
  const auto dates = Values(xml, "date");
  ASSERT_EQ(dates.size(), 39u);
  EXPECT_EQ(dates.front(), "15/1/2027");
  EXPECT_EQ(dates.back(), "16/1/2027");
  // A window from 08:00 to 10:00 of the Friday: only the hour 08:00.
  EXPECT_EQ(Values(GetNonWorkingDaysAsXml(s->gateway, "<ids><id>2</id></ids>", At("2027-01-15"),
                                          At("2027-01-15"), 8.0 / 24, 10.0 / 24, "RES", true,
                                          false),
                   "time"),
            std::vector<std::string>{"8"});
  // Without weekends a range starting on a Saturday begins on the Monday.
  const auto monday = Values(GetNonWorkingDaysAsXml(s->gateway, "<ids><id>2</id></ids>",
                                                    At("2027-01-16"), At("2027-01-18"), 0, 1.0,
                                                    "RES", true, false),
                             "date");
  ASSERT_FALSE(monday.empty());
  EXPECT_EQ(monday.front(), "18/1/2027");
  EXPECT_EQ(monday.back(), "18/1/2027");
}

// Another table: the days outside each record's range; a record with
// neither date gives every day; an id without a record keeps the range of
// the id before it.
TEST_P(WorkingTimeTest, DaysOutsideARecordsRange) {
  auto s = Admin();
  const std::string xml = GetNonWorkingDaysAsXml(
      s->gateway, "<ids><id>901</id><id>902</id><id>903</id><id>777</id></ids>",
      At("2027-01-04"), At("2027-01-08"), 0, 1.0, "RSD", false, true);
  EXPECT_EQ(Values(xml, "date", 0), (std::vector<std::string>{"7/1/2027", "8/1/2027"}));
  EXPECT_EQ(Values(xml, "date", 1), (std::vector<std::string>{"4/1/2027", "8/1/2027"}));
  EXPECT_EQ(Values(xml, "date", 2).size(), 5u);
  EXPECT_EQ(Values(xml, "date", 3).size(), 5u);
  EXPECT_EQ(Values(xml, "id", 3), std::vector<std::string>{"777"});
  // A list that does not parse: the empty document.
  const std::string empty = GetNonWorkingDaysAsXml(s->gateway, "<ids><id>2", At("2027-01-04"),
                                                   At("2027-01-08"), 0, 1.0, "RES", false, true);
  EXPECT_EQ(Count(empty, "<entry>"), 0u);
  EXPECT_NE(empty.find("<xml"), std::string::npos);
}

TEST_P(WorkingTimeTest, BookingTimesFromTheDiary) {
  auto s = Admin();
  core::TDateTime start = At("2027-01-16 00:00");  // Saturday
  core::TDateTime end = At("2027-01-19 00:00");
  GetBkgTimes(s->gateway, start, end, 2, false);
  EXPECT_EQ(core::DateTimeToText(start), "2027-01-18 09:00:00");
  EXPECT_EQ(core::DateTimeToText(end), "2027-01-19 17:30:00");

  // One day at full loading: the day's working minutes.
  double loading = 100;
  int32_t time = 0;
  GetBkgTimeVals(s->gateway, loading, time, 2, At("2027-01-18"), At("2027-01-18"), 0, 0, 0, 0,
                 true);
  EXPECT_EQ(time, 510);
  EXPECT_DOUBLE_EQ(loading, 100);
  // Nothing is written.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_START >= " + SqlDay("2027-01-18") +
                    " AND BKG_START < " + SqlDay("2027-01-19") + " AND BKG_RES_ID = 2 AND "
                    "BKG_UPDATED_ON > " + SqlDay("2026-12-31")),
            "0");
  // No resource: both values come back as given.
  loading = 37;
  time = 12;
  GetBkgTimeVals(s->gateway, loading, time, 0, At("2027-01-18"), At("2027-01-18"), 0, 0, 0, 0,
                 true);
  EXPECT_EQ(time, 12);
  EXPECT_DOUBLE_EQ(loading, 37);
}

KOV_BOOKINGDATA_TRANSPORTS(WorkingTimeTest);

}  // namespace
}  // namespace kov::bookingdata::working_time_demo_test
