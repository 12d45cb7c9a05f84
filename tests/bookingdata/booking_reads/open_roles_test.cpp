// Open roles and available jobs through the stand-in server, as jsmith and
// as Administrator, against the same rows asked of sqlite3.

#include <gtest/gtest.h>

#include <algorithm>

#include "booking_reads_fixture.h"
#include "bookingdata/open_roles/open_roles.h"
#include "platform/exception.h"

namespace kov::bookingdata::reads_test {
namespace {

// Checks two reads, open team requests and available jobs, for both users against sqlite3. Ids
// turns the rows of a read into one comma-separated text, and Oracle has sqlite3 build the same
// kind of text, so a single string comparison covers both which requests came back and in what
// order. The dates of the windows are taken from the data at run time, so the cases follow the
// seed rows.
class OpenRolesTest : public BookingReadsTest {
 protected:
  // Keeps the fraction of the date, since the edge cases need the exact start or end of a request.
  double Day(const std::string& sql) const { return SqliteDouble(sql); }
  // Uses a bare comma, as group_concat does by default: rows 2 and 1 give 2,1. No rows give an
  // empty text.
  std::string Ids(const std::vector<Row>& rows, const char* column) const {
    std::string ids;
    for (const Row& row : rows) ids += (ids.empty() ? "" : ",") + row.at(column);
    return ids;
  }
  // The team requests overlapping the window's days, by start.
  std::string Oracle(double start, double end, const std::string& extra = "") const {
    // A request runs from its earliest RDR_START to its latest RDR_END, and both comparisons
    // include equality. A request from 100 to 110 is in the window 110-120, as 100 <= 120 and 110
    // >= 110, but not in 111-120. A request without RDR rows compares with null and drops out. The
    // join to JOB is there for conditions on the job passed in extra.
    return Sqlite3(
        "SELECT group_concat(TMR_ID) FROM (SELECT TMR_ID FROM TMR JOIN JOB ON JOB_ID = TMR_JOB_ID "
        "WHERE (SELECT MIN(RDR_START) FROM RDR WHERE RDR_TMR_ID = TMR_ID) <= " +
        std::to_string(end) + " AND (SELECT MAX(RDR_END) FROM RDR WHERE RDR_TMR_ID = TMR_ID) >= " +
        std::to_string(start) + extra +
        " ORDER BY (SELECT MIN(RDR_START) FROM RDR WHERE RDR_TMR_ID = TMR_ID))");
  }
};

TEST_P(OpenRolesTest, TeamRequestsOverlappingTheWindowBothDaysIncluded) {
  const double start1 = Day("SELECT MIN(RDR_START) FROM RDR WHERE RDR_TMR_ID = 1");
  const double start2 = Day("SELECT MIN(RDR_START) FROM RDR WHERE RDR_TMR_ID = 2");
  const double end2 = Day("SELECT MAX(RDR_END) FROM RDR WHERE RDR_TMR_ID = 2");
  // The cases rest on request 2 ending before request 1 starts. With end2 = 100 and start1 = 110
  // the third window is 101-109 and misses both. The condition goes to the read and extra to the
  // oracle; they say the same thing and must be changed together.
  const struct {
    const char* name;
    double start, end;
    const char* condition;
    const char* extra;
  } cases[] = {
      {"ends on the window's first day", end2, end2, "", ""},
      {"starts on the window's last day", end2, start1, "", ""},
      {"between the two", end2 + 1, start1 - 1, "", ""},
      {"both", start2 - 30, start1 + 30, "", ""},
      {"drafts only", start2 - 30, start1 + 30, "TMR.TMR_TSA_ID = 1", " AND TMR_TSA_ID = 1"},
  };
  AsEachUser([&](gateway::TGetDbData& gateway, bool) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> columns;
      // With both matching fields empty, the requests are not held against the user's own
      // resource.
      std::vector<Row> rows =
          TakeRows(GetOpenRoles(gateway, c.start, c.end, {}, c.condition, "", ""), &columns);
      EXPECT_EQ(Ids(rows, "TMR_ID"), Oracle(c.start, c.end, c.extra));
      EXPECT_EQ(columns, (std::vector<std::string>{"TMR_ID", "TMR_DESCR", "TMRStart", "TMREnd",
                                                   "JOB_ID", "JOB_DESCR", "PREFERENCE"}));
      for (const Row& row : rows) EXPECT_EQ(row.at("PREFERENCE"), "0");
    }
  });
}

TEST_P(OpenRolesTest, OnlyRequestsWhoseJobMatchesTheUsersOwnResource) {
  // A day is added on either side so that the window takes in every dated request, leaving the
  // match on industry as the only filter.
  const double from = Day("SELECT MIN(RDR_START) FROM RDR") - 1;
  const double to = Day("SELECT MAX(RDR_END) FROM RDR") + 1;
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    // The resource belonging to the connected user: 1 for Administrator, 2 for jsmith.
    const std::string own = admin ? "1" : "2";
    const std::string expected = Oracle(
        from, to, " AND JOB_INDUSTRY = (SELECT RES_INDUSTRY FROM RES WHERE RES_ID = " + own + ")");
    // Two empty lists would be equal and prove nothing.
    ASSERT_FALSE(expected.empty());
    // A stored field of RES, and a calculated one with the same value.
    for (const char* resField : {"RES_INDUSTRY", "subIndustrySubSpecialtysearch"}) {
      SCOPED_TRACE(resField);
      EXPECT_EQ(Ids(TakeRows(GetOpenRoles(gateway, from, to, {}, "", resField, "JOB_INDUSTRY")),
                    "TMR_ID"),
                expected);
    }
    // A name that is no field of RES adds nothing.
    EXPECT_EQ(Ids(TakeRows(GetOpenRoles(gateway, from, to, {}, "", "NO_FIELD", "JOB_INDUSTRY")),
                  "TMR_ID"),
              Oracle(from, to));
    // The job column reaches the SQL only as the schema spells it.
    for (const char* bad : {"JOB_INDUSTRY OR 1=1", "NO_FIELD", "1) OR (1"}) {
      SCOPED_TRACE(bad);
      // The resource field is valid here, so the job column causes the exception. The two are
      // treated differently: an unknown resource field is ignored, an unknown job column is
      // refused.
      EXPECT_THROW(GetOpenRoles(gateway, from, to, {}, "", "RES_INDUSTRY", bad), Exception);
    }
  });
}

TEST_P(OpenRolesTest, AvailableJobsAreThePlaceholdersLiveBookings) {
  const gateway::TAvailJobsFields fields{
      std::make_shared<gateway::TAvailJobsField>("RES", "RES_OFFICE", false, false, false),
      std::make_shared<gateway::TAvailJobsField>("JOB", "JOB_DESCR", false, true, false),
      std::make_shared<gateway::TAvailJobsField>("RES", "Q3Calcfn_CurrGrade", true, false, true)};
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    std::vector<std::string> columns;
    std::vector<Row> rows = TakeRows(GetAvailableJobs(gateway, fields, ""), &columns);
    // jsmith reads only his own bookings; booking 951 of the placeholder is
    // deleted, 950 has no deleted flag at all.
    EXPECT_EQ(Ids(rows, "BKG_ID"), admin ? "950" : "");
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "RES_OFFICE"), 1);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "JOB_DESCR"), 1);
    // The calculated grade does not appear under its field name; its value is read from CGrade
    // below.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "Q3Calcfn_CurrGrade"), 0);
    if (admin) {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].at("CGrade"),
                Sqlite3("SELECT GRD_DESCR FROM GRD JOIN RES ON RES_GRD_ID = GRD_ID WHERE RES_ID = 20"));
      EXPECT_EQ(rows[0].at("RES_DESCR"), "zz Placeholder Analyst");
      EXPECT_EQ(rows[0].at("RES_OFFICE"), "London");
      // The extra condition is joined to the read's own: it excludes booking 950, so nothing is
      // left.
      EXPECT_TRUE(TakeRows(GetAvailableJobs(gateway, fields, "BKG_JOB_ID = 6")).empty());
    }
  });
  gateway::TGetDbData unconnected;
  // A null query, not an exception, stands for a missing connection.
  EXPECT_EQ(GetAvailableJobs(unconnected, fields, ""), nullptr);
}

KOV_BOOKING_READS_TRANSPORTS(OpenRolesTest);

}  // namespace
}  // namespace kov::bookingdata::reads_test
