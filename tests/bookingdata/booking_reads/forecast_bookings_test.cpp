// The forecast grid's reads through the stand-in server, as jsmith and as
// Administrator: the grid query's rows, order and hours per date column,
// its hours twin, the team request's totals and the roles' shortlist
// counts, each against the same question asked of sqlite3.

#include <gtest/gtest.h>

#include "booking_reads_fixture.h"
#include "bookingdata/forecast_reads/forecast_bookings.h"
#include "platform/exception.h"

namespace kov::bookingdata::reads_test {
namespace {

// Asks the forecast reads through a gateway and puts the same question to sqlite3, then compares
// the two answers. SetUp fixes first_ and columns_ before each test; the reads take their date
// columns from columns_ while the oracle SQL is built from first_, so the two must keep the same
// arithmetic. Grid issues the common form of the grid query, GridOracle writes the matching SQL
// and ExpectGridRows compares them row by row. Where a user's rights matter, AsEachUser runs the
// body for both users and the oracle gets an extra condition for the user who is not
// Administrator.
class ForecastBookingsTest : public BookingReadsTest {
 protected:
  // Four weekly columns from two weeks after the first live booking.
  void SetUp() override {
    // The cast drops the time of day, so the column edges fall on whole days: an earliest live
    // start of 45000.375 gives first_ = 45014.
    first_ = SqliteInt("SELECT CAST(MIN(BKG_START) AS INTEGER) + 14 FROM BKG WHERE BKG_STATUS = 'P'");
    // Each range ends where the next begins, and the end is exclusive, so a day on an edge counts
    // once. With first_ = 45014 the columns are 45014-45021, 45021-45028, 45028-45035 and
    // 45035-45042.
    for (int i = 0; i < 4; ++i)
      columns_.push_back({static_cast<double>(first_ + 7 * i), static_cast<double>(first_ + 7 * i + 7)});
  }

  // Fixes the arguments that most tests share. The last one, false, is what the outer join test
  // turns to true. kResJob may serve as a default although it is declared further down, because
  // default arguments are resolved once the class is complete.
  std::unique_ptr<sql::Tq3Query> Grid(gateway::TGetDbData& gateway, const std::vector<int32_t>& ids,
                                      gateway::RBkgVisibility kinds, const std::string& bkgQuery = "",
                                      const std::vector<std::string>* tables = nullptr,
                                      const core::TFieldTableArray& grouping = kResJob) {
    return GetForecastBookings(gateway, ids, columns_, true, nullptr, {}, grouping, kinds, tables,
                               bkgQuery, false, false, "BKG", false);
  }

  // The minutes of the booking in column i, as the forecast field sums them.
  std::string ColumnMinutes(int i) const {
    // The subquery refers to the outer BKG_ID, so it works only inside a SELECT that reads BKG.
    // COALESCE gives 0 for a booking without sub-bookings in the column; an empty cell would make
    // std::stoi throw.
    return "(SELECT COALESCE(SUM(SBK_TIME), 0) FROM SBK WHERE SBK_BKG_ID = BKG_ID AND SBK_DATE >= " +
           std::to_string(first_ + 7 * i) + " AND SBK_DATE < " + std::to_string(first_ + 7 * i + 7) +
           ")";
  }
  // The live bookings of the resources in the window, in the grid's order.
  std::string GridOracle(const std::string& extra) const {
    // ExpectGridRows reads these cells by position: five for ids and names, then the minutes of
    // column i at 5 + i. A field added here shifts those indexes.
    std::string sql = "SELECT BKG_ID, BKG_RES_ID, BKG_JOB_ID, JOB_DESCR, CMP_DESCR";
    for (int i = 0; i < 4; ++i) sql += ", " + ColumnMinutes(i);
    // The window reaches one day past the last column's exclusive end: with first_ = 45000 the
    // columns stop at 45028, yet a booking starting at 45028.4 is still listed because it is below
    // 45029. The CASE ranks resources in the order the ids are passed, 3, 1, 2, not by number.
    // BKG_ID at the end settles ties, without which a comparison row by row would not be
    // repeatable.
    sql +=
        " FROM BKG JOIN RES ON RES_ID = BKG_RES_ID JOIN JOB ON JOB_ID = BKG_JOB_ID "
        "LEFT JOIN CMP ON CMP_ID = BKG_CMP_ID LEFT JOIN BTY ON BTY_ID = BKG_BTY_ID "
        "WHERE BKG_RES_ID IN (3, 1, 2) AND BKG_START < " + std::to_string(first_ + 29) +
        " AND BKG_END >= " + std::to_string(first_) +
        " AND BKG_STATUS = 'P' AND BKG_GHOST = 'C'" + extra +
        " ORDER BY CASE BKG_RES_ID WHEN 3 THEN 0 WHEN 1 THEN 1 ELSE 2 END, RES_DESCR, RES_ID, "
        "JOB_DESCR, JOB_ID, CMP_DESCR, BKG_START, BKG_ID";
    return sql;
  }
  void ExpectGridRows(const std::vector<Row>& rows, const std::string& oracle) {
    const auto expected = SplitLines(Sqlite3(oracle));
    // A failed ASSERT leaves only this helper, not the test that called it, so a test that goes on
    // to use rows[0] has to assert for itself that there is one.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(rows[r].at("BKG_ID"), expected[r][0]);
      EXPECT_EQ(rows[r].at("RES_ID"), expected[r][1]);
      EXPECT_EQ(rows[r].at("JOB_ID"), expected[r][2]);
      EXPECT_EQ(rows[r].at("JOB_DESCR"), expected[r][3]);
      EXPECT_EQ(rows[r].at("CMP_DESCR"), expected[r][4]);
      // Compared as whole numbers, so a difference in how the two sides print a number does not
      // matter: std::stoi reads both 480 and 480.0 as 480.
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::stoi(rows[r].at("SBK_TIME" + std::to_string(i))), std::stoi(expected[r][5 + i]));
    }
  }

  // Resource first, then job, matching the sort by RES_DESCR and JOB_DESCR in GridOracle. Two
  // fields is also the least a template may have.
  static inline const core::TFieldTableArray kResJob = {{"RES_DESCR", "RES"}, {"JOB_DESCR", "JOB"}};
  // The whole day on which column 0 begins; the oracles count their dates from it.
  int32_t first_ = 0;
  TForecastDateRanges columns_;
};

TEST_P(ForecastBookingsTest, GridRowsFollowThePagesNamesAndTheUsersRights) {
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    std::vector<std::string> columns;
    // The ids are deliberately passed out of numeric order, so a read that sorted by id would
    // fail. The first of the four kinds is the one that selects bookings with status P.
    std::vector<Row> rows = TakeRows(Grid(gateway, {3, 1, 2}, {true, false, false, false}), &columns);
    // Names the user may not read are left out without an error: of the ids 3, 1 and 2 only
    // resource 2 remains for jsmith.
    ExpectGridRows(rows, GridOracle(admin ? "" : " AND BKG_RES_ID = 2"));
    ASSERT_FALSE(rows.empty());
    // A count of exactly 1 catches a column added twice as well as one left out, which matters for
    // RES_DESCR since it is also a grouping field.
    for (const char* column : {"BKG_STATUS", "BookReqNotes", "SortField", "RES_DESCR",
                               "RES_CHANGE_COUNT", "JOB_CHANGE_COUNT", "CMP_ID", "BKG_START",
                               "BKG_END", "OwnJob"})
      EXPECT_EQ(std::count(columns.begin(), columns.end(), column), 1) << column;
    // Without request lines the notes are there, empty, and no request is joined.
    EXPECT_EQ(rows[0].at("BookReqNotes"), "");
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "BRQ_STATUS"), 0);
    // The change counts are the names' and entries' own.
    EXPECT_EQ(rows[0].at("RES_CHANGE_COUNT"),
              Sqlite3("SELECT RES_CHANGE_COUNT FROM RES WHERE RES_ID = " + rows[0].at("RES_ID")));
    // No names: the id list -1 and no rows.
    EXPECT_TRUE(TakeRows(Grid(gateway, {}, {true, false, false, false})).empty());
  });
}

TEST_P(ForecastBookingsTest, NamesLinkedByOuterJoinsGiveTheSameBookings) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  // Differs from the call in Grid only in the last argument. The oracle is unchanged, so the kind
  // of join must neither add nor lose a booking.
  std::vector<Row> rows = TakeRows(GetForecastBookings(gateway, {3, 1, 2}, columns_, true, nullptr, {},
                                                       kResJob, {true, false, false, false}, nullptr,
                                                       "", false, false, "BKG", true));
  ExpectGridRows(rows, GridOracle(""));
}

TEST_P(ForecastBookingsTest, TheBookingQueryNarrowsTheGridThroughItsTables) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  const std::vector<std::string> tables{"BTY"};
  // The condition names a column of BTY, so the table goes along in the list. GridOracle already
  // joins BTY and needs only the extra condition.
  std::vector<Row> rows = TakeRows(
      Grid(gateway, {3, 1, 2}, {true, false, false, false}, "BTY.BTY_DESCR = 'Provisional'", &tables));
  ExpectGridRows(rows, GridOracle(" AND BTY_DESCR = 'Provisional'"));
  // Tables reach the SQL only as the schema spells them.
  for (const std::string bad : {"NOPE", "BTY; DELETE FROM BKG", "BTY BTY, RES"}) {
    SCOPED_TRACE(bad);
    const std::vector<std::string> named{bad};
    // The condition itself is valid SQL, which leaves the table name as the reason for the
    // exception.
    EXPECT_THROW(Grid(gateway, {3}, {true, false, false, false}, "1 = 1", &named), Exception);
  }
  const core::TFieldTableArray badName{{"RES_DESCR", "RES; DROP TABLE RES"}, {"JOB_DESCR", "JOB"}};
  // The same check for the table of a grouping field, which reaches the read by another argument.
  EXPECT_THROW(Grid(gateway, {3}, {true, false, false, false}, "", nullptr, badName), Exception);
  // One of the names above carried a DELETE on BKG; the booking being there still shows that it
  // did not run.
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 950"), "1");
}

TEST_P(ForecastBookingsTest, RequestLinesBringTheirRequestsStatusAndNotes) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  // Request line 900 and its neighbours: the window of its own dates.
  const int32_t res = SqliteInt("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = 900");
  const int32_t start = SqliteInt("SELECT CAST(BKG_START AS INTEGER) FROM BKG WHERE BKG_ID = 900");
  TForecastDateRanges one{{static_cast<double>(start), static_cast<double>(start + 7)}};
  // Only the second kind is set, which selects status R in place of P.
  std::vector<Row> rows = TakeRows(GetForecastBookings(gateway, {res}, one, true, nullptr, {}, kResJob,
                                                       {false, true, false, false}, nullptr, "", false,
                                                       false, "BKG", false));
  // The bound start + 8 is the column's end plus the same extra day as in GridOracle. The left
  // join keeps lines without a request, and COALESCE turns their nulls into the empty text the
  // rows are expected to hold.
  const auto expected = SplitLines(Sqlite3(
      "SELECT BKG_ID, COALESCE(BRQ_STATUS, ''), COALESCE(BRQ_NOTE, '') FROM BKG LEFT JOIN BRQ ON "
      "BRQ_ID = BKG_BRQ_ID WHERE BKG_RES_ID = " + std::to_string(res) + " AND BKG_STATUS = 'R' AND "
      "BKG_START < " + std::to_string(start + 8) + " AND BKG_END >= " + std::to_string(start) +
      " ORDER BY BKG_ID"));
  ASSERT_EQ(rows.size(), expected.size());
  ASSERT_FALSE(rows.empty());
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].at("BKG_ID"), expected[r][0]);
    EXPECT_EQ(rows[r].at("BRQ_STATUS"), expected[r][1]);
    EXPECT_EQ(rows[r].at("BookReqNotes"), expected[r][2]);
    EXPECT_EQ(rows[r].count("BKG_DELETED"), 1u);
  }
}

TEST_P(ForecastBookingsTest, ATemplateWithoutTwoGroupingFieldsOrAKnownNameFieldIsRefused) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  const struct {
    core::TFieldTableArray grouping;
    std::string message;
  } cases[] = {
      {{{"RES_DESCR", "RES"}},
       "The forecast template is not setup correctly. There are not enough grouping fields"},
      {{}, "The forecast template is not setup correctly. There are not enough grouping fields"},
      {{{"NO_FIELD", "RES"}, {"JOB_DESCR", "JOB"}},
       "Error getting forecast bookings: The name field: NO_FIELD is not found"},
  };
  for (const auto& c : cases) {
    for (const bool hours : {false, true}) {
      // The third case has two grouping fields and goes through Grid only. The first two go
      // through both reads, which makes five calls in all.
      if (hours && c.grouping.size() >= 2) continue;
      // EXPECT_THROW would check only the type, and here the text counts too. If nothing is
      // thrown, ADD_FAILURE reports it; an exception of another type passes the handler and fails
      // the test.
      try {
        if (hours)
          GetForecastBookingsHours(gateway, {3}, columns_, true, nullptr, {}, c.grouping,
                                   {true, false, false, false}, nullptr, "", false, false, "BKG",
                                   false);
        else
          Grid(gateway, {3}, {true, false, false, false}, "", nullptr, c.grouping);
        ADD_FAILURE() << "no error for " << c.message;
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
  // Without a connection the reads return a null query instead of throwing, so callers must test
  // the pointer. This differs from an empty list of names, which gives a query without rows.
  gateway::TGetDbData unconnected;
  EXPECT_EQ(Grid(unconnected, {3}, {true, false, false, false}), nullptr);
  EXPECT_EQ(GetForecastTotals(unconnected, columns_, 1, "TMR", "BKG", ""), nullptr);
  EXPECT_EQ(GetShortlistCoinfirmedCounts(unconnected, 1), nullptr);
}

TEST_P(ForecastBookingsTest, HoursOfCollapsedNamesSumTheirBookingsPerColumn) {
  AsEachUser([&](gateway::TGetDbData& gateway, bool admin) {
    std::vector<Row> rows = TakeRows(GetForecastBookingsHours(
        gateway, {3, 1, 2}, columns_, true, nullptr, {}, kResJob, {true, false, false, false},
        nullptr, "", false, false, "BKG", false));
    // The map sorts its keys as text, so the order in which resources first appear is kept
    // separately in order.
    std::map<std::string, std::vector<int>> sums;
    std::vector<std::string> order;
    for (const Row& row : rows) {
      auto& s = sums[row.at("RES_ID")];
      // An empty vector marks a resource not met before; once it holds four zeros it is no longer
      // empty, so each id enters order once.
      if (s.empty()) {
        s.assign(4, 0);
        order.push_back(row.at("RES_ID"));
      }
      // A resource may have several rows, and they are added up: 480 and 240 in column 0 give 720.
      for (int i = 0; i < 4; ++i) s[i] += std::stoi(row.at("SBK_TIME" + std::to_string(i)));
      EXPECT_EQ(row.at("BKG_STATUS"), "P");
    }
    std::string sql = "SELECT BKG_RES_ID";
    for (int i = 0; i < 4; ++i) sql += ", SUM(" + ColumnMinutes(i) + ")";
    // Same window and status as GridOracle, but grouped, so the sums of the collapsed names must
    // agree with the bookings the grid would list.
    sql += " FROM BKG WHERE BKG_RES_ID IN (3, 1, 2) AND BKG_START < " + std::to_string(first_ + 29) +
           " AND BKG_END >= " + std::to_string(first_) +
           " AND BKG_STATUS = 'P' AND BKG_GHOST = 'C'" + (admin ? "" : " AND BKG_RES_ID = 2") +
           " GROUP BY BKG_RES_ID ORDER BY CASE BKG_RES_ID WHEN 3 THEN 0 WHEN 1 THEN 1 ELSE 2 END";
    const auto expected = SplitLines(Sqlite3(sql));
    ASSERT_EQ(order.size(), expected.size());
    for (size_t r = 0; r < expected.size(); ++r) {
      // Checks the sequence of the resources before their sums, which are then looked up by id.
      EXPECT_EQ(order[r], expected[r][0]);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(sums[order[r]][i], std::stoi(expected[r][1 + i]));
    }
  });
}

TEST_P(ForecastBookingsTest, TotalsOfATeamRequest) {
  gateway::TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  std::vector<std::string> columns;
  std::vector<Row> rows = TakeRows(GetForecastTotals(gateway, columns_, 1, "TMR", "BKG", "RDR"), &columns);
  ASSERT_EQ(rows.size(), 1u);
  // The full list in order: one overall total and four columns for the bookings, the same five for
  // the names, and the flexible time, 11 in all.
  EXPECT_EQ(columns, (std::vector<std::string>{"TotalAll", "TotalCol0", "TotalCol1", "TotalCol2",
                                               "TotalCol3", "NamesTotalAll", "NamesTotalCol0",
                                               "NamesTotalCol1", "NamesTotalCol2", "NamesTotalCol3",
                                               "ForecastFlexibleTimeSum"}));
  // The overall total has no date condition, so it also covers booked time outside the four
  // columns and need not equal their sum.
  EXPECT_EQ(std::stoi(rows[0].at("TotalAll")),
            SqliteInt("SELECT SUM(BKG_TIME) FROM BKG WHERE BKG_TMR_ID = 1 AND BKG_STATUS = 'P'"));
  // Keeps the comparison above from being satisfied by two zeros.
  EXPECT_GT(std::stoi(rows[0].at("TotalAll")), 0);
  // Time is placed by the date of the sub-booking, not the start of the booking, so one booking
  // across two weeks adds to both columns.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::stoi(rows[0].at("TotalCol" + std::to_string(i))),
              SqliteInt("SELECT COALESCE(SUM(SBK_TIME), 0) FROM SBK JOIN BKG ON BKG_ID = SBK_BKG_ID "
                        "WHERE BKG_TMR_ID = 1 AND BKG_STATUS = 'P' AND SBK_DATE >= " +
                        std::to_string(first_ + 7 * i) + " AND SBK_DATE < " +
                        std::to_string(first_ + 7 * i + 7)));
  EXPECT_DOUBLE_EQ(std::stod(rows[0].at("NamesTotalAll")),
                   SqliteDouble("SELECT SUM(RDR_TIME) FROM RDR WHERE RDR_TMR_ID = 1"));
  // No columns and no names' table: the overall total and the flexible time.
  columns.clear();
  // Without date columns the TotalCol fields go, and without a names' table so do the NamesTotal
  // fields: 11 columns shrink to 2.
  rows = TakeRows(GetForecastTotals(gateway, {}, 2, "TMR", "BKG", ""), &columns);
  EXPECT_EQ(columns, (std::vector<std::string>{"TotalAll", "ForecastFlexibleTimeSum"}));
  ASSERT_EQ(rows.size(), 1u);
  // The flexible time still comes from RDR although no names' table was given.
  EXPECT_DOUBLE_EQ(std::stod(rows[0].at("ForecastFlexibleTimeSum")),
                   SqliteDouble("SELECT SUM(RDR_TIME) FROM RDR WHERE RDR_TMR_ID = 2 AND "
                                "RDR_ISFLEXIBLEDATE_BIT = 1"));
  // Table names passed as arguments are checked here too, before they can become part of the SQL.
  EXPECT_THROW(GetForecastTotals(gateway, {}, 1, "TMR; DROP TABLE TMR", "BKG", ""), Exception);
}

TEST_P(ForecastBookingsTest, ShortlistCountsPerRole) {
  AsEachUser([&](gateway::TGetDbData& gateway, bool) {
    for (const int32_t tmr : {1, 2, 99}) {
      SCOPED_TRACE(tmr);
      std::vector<Row> rows = TakeRows(GetShortlistCoinfirmedCounts(gateway, tmr));
      // Counts the SHL rows of a role with no further condition, whatever the column's name
      // suggests. As a subquery it keeps roles with an empty shortlist, with a count of 0.
      const auto expected = SplitLines(Sqlite3(
          "SELECT TRO_ID, (SELECT COUNT(*) FROM SHL WHERE SHL_TRO_ID = TRO_ID) FROM TRO WHERE "
          "TRO_TMR_ID = " + std::to_string(tmr) + " ORDER BY TRO_ID"));
      // Sorted here so that the read's own order does not matter. The ids are compared as numbers
      // because as text 10 would come before 9.
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::stoi(a.at("TRO_ID")) < std::stoi(b.at("TRO_ID"));
      });
      ASSERT_EQ(rows.size(), expected.size());
      for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].at("TRO_ID"), expected[r][0]);
        EXPECT_EQ(rows[r].at("ShortlistedConfirmedCount"), expected[r][1]);
      }
    }
  });
}

KOV_BOOKING_READS_TRANSPORTS(ForecastBookingsTest);

}  // namespace
}  // namespace kov::bookingdata::reads_test
