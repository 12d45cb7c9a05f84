// Which stored bookings auto-fit finds overlapping a span, through the real
// layers: a portal session over the stand-in server and its demonstration
// database, in process and over TCP. The server reads them through the
// index BKG_RES_SPAN (resource, length class, start), one bounded range of
// starts per length class; the sqlite3 program is the oracle, with the
// plain overlap condition, over bookings whose lengths lie on each side of
// every class boundary (16, 256, 4096, 65536 and 1048576 minutes), a
// booking whose end lies before its start, and the resource's own
// bookings of the demonstration data.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bookings/autofit/auto_fit.h"
#include "bookings/autofit/overlap.h"
#include "domain_demo_fixture.h"

namespace kov::bookings::fitting_ids_demo_test {

using appserver::demo_test::Transport;
using domain::testing::DomainDemoServer;

constexpr int32_t kResource = 4;
constexpr int32_t kFirstId = 700000;
// Monday 1 March 2027, 09:00; one minute as a day fraction.
constexpr double kBase = 46447.375;
constexpr double kMinute = 1.0 / 1440;
const std::vector<double> kLengths = {0,     1,     15,    16,      17,      255,    256,
                                      257,   4095,  4096,  4097,    65535,   65536,  65537,
                                      -30,   1048575, 1048576, 1048577, 2000000};

// The bookings of kLengths, copies of booking 1 for resource 4, each
// starting a day after the one before; every one live and unlocked.
std::vector<std::string> LengthsSetUp() {
  std::string sql = "CREATE TEMP TABLE ONE AS SELECT * FROM BKG WHERE BKG_ID = 1; ";
  for (size_t i = 0; i < kLengths.size(); ++i) {
    const double start = kBase + static_cast<double>(i);
    char row[256];
    std::snprintf(row, sizeof row,
                  "UPDATE ONE SET BKG_ID = %d, BKG_RES_ID = %d, BKG_START = %.10f, BKG_END = "
                  "%.10f, BKG_STATUS = 'P', BKG_LOCKED = NULL; INSERT INTO BKG SELECT * FROM ONE; ",
                  kFirstId + static_cast<int>(i), kResource, start, start + kLengths[i] * kMinute);
    sql += row;
  }
  return {sql + "DROP TABLE ONE;"};
}

std::string Day(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10f", value);
  return text;
}

// The condition with its bound values written in, for the sqlite3 program.
std::string Literal(const std::string& condition) {
  std::string out;
  size_t at = 0;
  for (size_t p; (p = condition.find("_PRM(", at)) != std::string::npos;) {
    const size_t comma = condition.find(',', p);
    const size_t close = condition.find(')', comma);
    out += condition.substr(at, p - at) + condition.substr(p + 5, comma - p - 5);
    at = close + 1;
  }
  return out + condition.substr(at);
}

class FittingIdsDemoTest : public ::testing::TestWithParam<Transport>, protected DomainDemoServer {
 protected:
  FittingIdsDemoTest() : FittingIdsDemoTest(LengthsSetUp()) {}
  explicit FittingIdsDemoTest(std::vector<std::string> setUp)
      : DomainDemoServer(GetParam(), std::move(setUp)) {}

  // The oracle: the live, unlocked bookings of the resource meeting the
  // span, in start order.
  std::string Expected(double from, double to) const {
    return Sqlite3("SELECT group_concat(BKG_ID, ' ') FROM (SELECT BKG_ID FROM BKG WHERE "
                   "BKG_RES_ID = " + std::to_string(kResource) + " AND BKG_START < " + Day(to) +
                   " AND BKG_END > " + Day(from) +
                   " AND BKG_STATUS = 'P' AND COALESCE(BKG_LOCKED, '') <> 'Y' ORDER BY BKG_START, "
                   "BKG_ID)");
  }

  static std::string Found(double from, double to) {
    std::string ids;
    for (const int32_t id : FittingIdsFor(0, kResource, from, to)) {
      if (!ids.empty()) ids += ' ';
      ids += std::to_string(id);
    }
    return ids;
  }
};

TEST_P(FittingIdsDemoTest, TheOverlappingBookingsOfEveryLengthAsSqliteFindsThem) {
  // Spans just inside and just outside each booking's start and end, and
  // spans in the middle of each: a long booking is met far from its start.
  std::vector<std::pair<double, double>> spans;
  for (size_t i = 0; i < kLengths.size(); ++i) {
    const double start = kBase + static_cast<double>(i);
    const double end = start + kLengths[i] * kMinute;
    spans.push_back({start - 10 * kMinute, start - 2 * kMinute});
    spans.push_back({start - 10 * kMinute, start + 2 * kMinute});
    spans.push_back({end - 2 * kMinute, end + 10 * kMinute});
    spans.push_back({end + 2 * kMinute, end + 10 * kMinute});
    spans.push_back({(start + end) / 2, (start + end) / 2 + kMinute});
  }
  size_t met = 0;
  for (const auto& [from, to] : spans) {
    SCOPED_TRACE(Day(from) + " to " + Day(to));
    const std::string expected = Expected(from, to);
    EXPECT_EQ(Found(from, to), expected);
    if (!expected.empty()) ++met;
  }
  // Most spans meet a booking: the long ones cover many of them.
  EXPECT_GT(met, spans.size() / 2);
}

TEST_P(FittingIdsDemoTest, TheServersIndexAnswersEveryLengthClass) {
  // The condition auto-fit sends, asked of SQLite's planner over the same
  // database: every branch is a range of the span index, none a scan of
  // the resource's bookings by start alone.
  const std::string plan = Sqlite3("EXPLAIN QUERY PLAN SELECT BKG_ID FROM BKG WHERE " +
                                   Literal(SpanOverlapCondition(kResource, 1, kBase, kBase + 1)));
  EXPECT_NE(plan.find("MULTI-INDEX OR"), std::string::npos) << plan;
  size_t branches = 0;
  for (size_t at = 0; (at = plan.find("USING INDEX BKG_RES_SPAN", at)) != std::string::npos; ++at)
    ++branches;
  EXPECT_EQ(branches, 6u) << plan;
  EXPECT_EQ(plan.find("BKG_RES_START"), std::string::npos) << plan;
}

KOV_DOMAIN_TRANSPORTS(FittingIdsDemoTest);

// Rows the length classes do not describe: a start or an end missing, a
// booking of no length met exactly at its instant, spans touching a
// booking's ends, a booking ending a thousand days before it starts, one of
// a hundred years, and dates stored as whole numbers. Each is compared with
// the plain overlap condition of the sqlite3 program.
constexpr double kOdd = kBase + 100;
const std::vector<std::pair<std::string, std::string>> kOddRows = {
    {"NULL", std::to_string(kOdd + 1)},
    {std::to_string(kOdd), "NULL"},
    {"NULL", "NULL"},
    {std::to_string(kOdd + 0.5), std::to_string(kOdd + 0.5)},
    {std::to_string(kOdd + 2), std::to_string(kOdd + 3)},
    {std::to_string(kOdd + 10), std::to_string(kOdd - 1000)},
    {std::to_string(kOdd - 36500), std::to_string(kOdd + 20)},
    {"46700", "46701"},
};

std::vector<std::string> OddRowsSetUp() {
  std::string sql = "CREATE TEMP TABLE ONE AS SELECT * FROM BKG WHERE BKG_ID = 1; ";
  for (size_t i = 0; i < kOddRows.size(); ++i) {
    sql += "UPDATE ONE SET BKG_ID = " + std::to_string(kFirstId + 100 + static_cast<int>(i)) +
           ", BKG_RES_ID = " + std::to_string(kResource) + ", BKG_START = " + kOddRows[i].first +
           ", BKG_END = " + kOddRows[i].second +
           ", BKG_STATUS = 'P', BKG_LOCKED = NULL; INSERT INTO BKG SELECT * FROM ONE; ";
  }
  return {sql + "DROP TABLE ONE;"};
}

class FittingIdsOddRowsDemoTest : public FittingIdsDemoTest {
 protected:
  FittingIdsOddRowsDemoTest() : FittingIdsDemoTest(OddRowsSetUp()) {}
};

TEST_P(FittingIdsOddRowsDemoTest, RowsOutsideTheLengthClassesAsSqliteFindsThem) {
  const std::vector<std::pair<double, double>> spans = {
      {kOdd - 1, kOdd + 0.25},    {kOdd + 0.25, kOdd + 0.5}, {kOdd + 0.5, kOdd + 0.75},
      {kOdd + 0.25, kOdd + 0.75}, {kOdd + 1, kOdd + 2},       {kOdd + 3, kOdd + 4},
      {kOdd + 2.5, kOdd + 2.625}, {kOdd - 1001, kOdd - 999},  {kOdd - 500, kOdd + 11},
      {kOdd + 19.5, kOdd + 21},   {kOdd - 30000, kOdd - 29999}, {46700.5, 46700.75},
      {46701, 46702},             {46699, 46700}};
  for (const auto& [from, to] : spans) {
    SCOPED_TRACE(Day(from) + " to " + Day(to));
    EXPECT_EQ(Found(from, to), Expected(from, to));
  }
  // The hundred-year booking, met far from both its ends.
  EXPECT_NE(Found(kOdd - 30000, kOdd - 29999).find(std::to_string(kFirstId + 106)),
            std::string::npos);
}

KOV_DOMAIN_TRANSPORTS(FittingIdsOddRowsDemoTest);

}  // namespace kov::bookings::fitting_ids_demo_test
