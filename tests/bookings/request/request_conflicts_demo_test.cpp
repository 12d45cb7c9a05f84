// The conflicts of a booking request's lines with their resources' other
// bookings, over the real layers: Administrator's portal session of the
// stand-in server over the demonstration database, in process and over
// TCP. Resource 3 works "UK Standard" (510 minutes a day, Monday to Friday)
// and is booked at 50 % from 2027-01-11 to 2027-01-22 (booking 22) and at
// 100 % from 2027-01-25 (booking 23); each server adds requests on hold
// whose lines test one rule each. The sqlite3 program computes the
// expected figure from the stored splits (SBK) and generated days (DGD).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bookings/request/booking_request.h"
#include "bookings/team_log/team_log.h"
#include "domain_demo_fixture.h"

namespace kov::bookings::request_conflicts_test {
namespace {

using appserver::demo_test::Transport;
using domain::testing::DomainDemoServer;

std::string LineRow(int32_t id, int32_t brq, int32_t res, const std::string& from,
                    const std::string& to, int loading, int deleted, int32_t original) {
  const auto day = [](const std::string& at) {
    return at.empty() ? std::string("NULL") : "julianday('" + at + "') - 2415018.5";
  };
  return "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
         "BKG_BTY_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, "
         "BKG_TIME, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, BKG_STATUS, "
         "BKG_DELETED, BKG_BKG_ID, BKG_BRQ_ID) VALUES (" +
         std::to_string(id) + ", " + day(from) + ", " + day(to) + ", " + std::to_string(res) +
         ", 2, 3, 2, 'GBP', 'GBP', 'N', 0, 0, 2550, " + std::to_string(loading) + ", 0, 0, 0, 'R', " +
         std::to_string(deleted) + ", " + std::to_string(original) + ", " + std::to_string(brq) +
         ")";
}

std::string OnHold(int32_t id, int32_t res) {
  return "INSERT INTO BRQ (BRQ_ID, BRQ_STATUS, BRQ_USR_ID, BRQ_LOGON, BRQ_RES_ID, BRQ_JOB_ID) "
         "VALUES (" + std::to_string(id) + ", 'E', 3, 'jsmith', " + std::to_string(res) + ", 2)";
}

std::vector<std::string> Requests() {
  return {
      // 883: a full week over booking 22 at 100 %.
      OnHold(883, 3), LineRow(883, 883, 3, "2027-01-11 09:00", "2027-01-15 17:30", 100, 0, 0),
      // 884: the same, with booking 22 deleted by the request itself.
      OnHold(884, 3), LineRow(884, 884, 3, "2027-01-11 09:00", "2027-01-15 17:30", 100, 0, 0),
      LineRow(885, 884, 3, "2027-01-11 09:00", "2027-01-22 17:30", 50, 1, 22),
      // 886: a weekend at 50 %: no working time, the loadings add up.
      OnHold(886, 3), LineRow(886, 886, 3, "2027-01-16 09:00", "2027-01-17 17:00", 50, 0, 0),
      // 887: resource 6 over the ghost booking 904 (given a split): ghosts
      // do not count.
      OnHold(887, 6), LineRow(887, 887, 6, "2027-05-04 09:00", "2027-05-06 17:30", 100, 0, 0),
      "INSERT INTO SBK (SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END) VALUES (904, "
      "julianday('2027-05-04') - 2415018.5, 510, 540, 1050)",
      // 888: over booking 23, which a ghosted request will delete ("D"):
      // it still counts.
      "UPDATE BKG SET BKG_GHOST = 'D' WHERE BKG_ID = 23",
      OnHold(888, 3), LineRow(888, 888, 3, "2027-01-25 09:00", "2027-01-29 17:30", 100, 0, 0),
      // 889: a deletion line and a line without a start take no part.
      OnHold(889, 3), LineRow(889, 889, 3, "2027-01-11 09:00", "2027-01-22 17:30", 50, 1, 22),
      LineRow(890, 889, 3, "", "2027-01-15 17:30", 100, 0, 0),
      // 891: a weekend at a loading far beyond any whole 64-bit number.
      OnHold(891, 3), LineRow(891, 891, 3, "2027-01-16 09:00", "2027-01-17 17:00", 0, 0, 0),
      "UPDATE BKG SET BKG_LOADING = 1e30 WHERE BKG_ID = 891",
  };
}

class RequestConflictsTest : public ::testing::TestWithParam<Transport>, protected DomainDemoServer {
 protected:
  RequestConflictsTest() : DomainDemoServer(GetParam(), Requests()) { RegisterTeamLog(); }

  // The busiest day's figure of a whole-day diary-bound line at the
  // loading, from the stored splits of the resource's counted bookings
  // (live or marked "D", not excluded) and its generated days.
  std::string Oracle(int32_t res, const std::string& from, const std::string& to, int loading,
                     const std::string& excluded) {
    const std::string r = std::to_string(res);
    return Sqlite3(
        "SELECT CAST(MAX((g.DGD_WORK_MINUTES * " + std::to_string(loading) +
        " / 100.0 + COALESCE((SELECT SUM(SBK_TIME) FROM SBK JOIN BKG ON BKG_ID = SBK_BKG_ID WHERE "
        "BKG_RES_ID = " + r + " AND BKG_STATUS = 'P' AND COALESCE(BKG_GHOST, 'C') IN ('C', 'D') "
        "AND SBK_DATE = g.DGD_DATE AND BKG_ID NOT IN (" + excluded + ")), 0)) * 100.0 / "
        "g.DGD_WORK_MINUTES) AS INTEGER) FROM DGD g JOIN RSD ON RSD_DGP_ID = g.DGD_DGP_ID WHERE "
        "RSD_RES_ID = " + r + " AND g.DGD_WORK_MINUTES > 0 AND g.DGD_DATE >= julianday('" + from +
        "') - 2415018.5 AND g.DGD_DATE <= julianday('" + to + "') - 2415018.5");
  }
};

TEST_P(RequestConflictsTest, EachLineIsLoadedOnItsBusiestDay) {
  struct Case {
    const char* what;
    int32_t brq;
    std::vector<double> lines;
    std::string oracle;  // the first line's figure by the stored rows; empty: none
  };
  const Case cases[] = {
      {"over a booking at 50 %", 883, {150}, Oracle(3, "2027-01-11", "2027-01-15", 100, "0")},
      {"the booking a deletion line removes does not count", 884, {100, 0},
       Oracle(3, "2027-01-11", "2027-01-15", 100, "22")},
      {"no working time: the loadings add up", 886, {50}, ""},
      {"ghost bookings do not count", 887, {100}, Oracle(6, "2027-05-04", "2027-05-06", 100, "0")},
      {"a booking to be deleted by a ghosted request counts", 888, {200},
       Oracle(3, "2027-01-25", "2027-01-29", 100, "0")},
      {"deletion lines and lines without a start take no part", 889, {0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBookingRequest request(*session_, c.brq);
    request.calcConflict();
    EXPECT_EQ(request.lineAllocations(), c.lines);
    double highest = 0;
    for (double v : c.lines) highest = std::max(highest, v);
    EXPECT_EQ(request.maxAllocation(), highest);
    if (!c.oracle.empty()) {
      EXPECT_EQ(std::to_string(static_cast<int>(c.lines[0])), c.oracle);
    }
  }
}

// However large the loading, the figure is that loading, never a wrapped
// or negative number that would hide the conflict.
TEST_P(RequestConflictsTest, AHugeLoadingIsCountedAsItIs) {
  TBookingRequest request(*session_, 891);
  request.calcConflict();
  ASSERT_EQ(request.lineAllocations().size(), 1u);
  EXPECT_EQ(request.lineAllocations()[0], 1e30);
  EXPECT_EQ(request.maxAllocation(), 1e30);
}

// jsmith reads only his own resource's bookings: over resource 3 the
// calculation tells him nothing of booking 22's loading (Administrator
// sees 150 %), and he never sees the line itself.
TEST_P(RequestConflictsTest, ItCountsOnlyTheBookingsTheUserMaySee) {
  LogOn("jsmith", domain::testing::kUserPassword);
  TBookingRequest request(*session_, 883);
  request.calcConflict();
  for (double figure : request.lineAllocations()) EXPECT_LT(figure, 101);
  EXPECT_LT(request.maxAllocation(), 101);
}

// One server per value: the session reads the code table through the
// server, which keeps what it read.
struct ThresholdServer : DomainDemoServer {
  ThresholdServer(Transport transport, const std::string& value)
      : DomainDemoServer(transport, {OnHold(883, 3),
                                     "UPDATE CDE SET CDE_VAL = '" + value +
                                         "' WHERE CDE_CAT = 'ALC' AND CDE_CODE = 'THRESHOLD'"}) {}
  using DomainDemoServer::session_;
};

TEST_P(RequestConflictsTest, TheThresholdIsTheCodeValueOrAHundred) {
  struct Case {
    const char* value;
    int32_t threshold;
  };
  for (const Case& c : {Case{"120", 120}, Case{"", 100}, Case{"high", 100},
                        Case{"150%", 100}, Case{"1e3", 100}, Case{"99999999999", 100},}) {
    SCOPED_TRACE(c.value);
    ThresholdServer server(GetParam(), c.value);
    TBookingRequest request(*server.session_, 883);
    EXPECT_EQ(request.getAllocThreshold(), c.threshold);
    EXPECT_EQ(request.getAllocThreshold(), c.threshold);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, RequestConflictsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::bookings::request_conflicts_test
