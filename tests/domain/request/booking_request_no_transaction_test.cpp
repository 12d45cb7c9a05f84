// A decision asked for without a transaction of its own while none is open
// commits each write on its own. jsmith reads only the bookings of its own
// resource (2); with line 901 of request 900 left on resource 3 the server
// refuses the request's status change, and the decision must then have
// written nothing: no booking made live, none deleted, no event.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <tuple>

#include "bookings/team_log/team_log.h"
#include "domain/request/booking_request.h"
#include "domain_demo_fixture.h"
#include "support/error_of.h"

namespace kov::domain::testing {
namespace {

class BookingRequestNoTransactionTest
    : public ::testing::TestWithParam<std::tuple<Transport, size_t>>,
      protected DomainDemoServer {
 protected:
  BookingRequestNoTransactionTest()
      : DomainDemoServer(std::get<0>(GetParam()),
                         {"UPDATE BKG SET BKG_RES_ID = 2 WHERE BKG_ID IN (65, 900, 902)"},
                         ServerUse::Suite) {
    bookings::RegisterTeamLog();
    LogOn("jsmith", kUserPassword);
  }
  static void TearDownTestSuite() { StopSuiteServers(); }

  // The requests' statuses, the bookings, request 900's lines, events and
  // team-log entries.
  std::string Written() const {
    return Sqlite3("SELECT group_concat(BRQ_ID || BRQ_STATUS, ',') FROM BRQ; SELECT COUNT(*) || "
                   "':' || MAX(BKG_ID) FROM BKG; SELECT group_concat(BKG_ID || ':' || "
                   "coalesce(BKG_BKG_ID, 0), ',') FROM BKG WHERE BKG_BRQ_ID = 900; SELECT "
                   "COUNT(*) FROM EVT; SELECT COUNT(*) FROM TRL");
  }
};

struct TNoTransactionCase {
  const char* name;
  std::function<void(TBookingRequestEntity&)> decide;
};
const TNoTransactionCase kNoTransactionCases[] = {
    {"live", [](auto& r) { r.liveRequest(false); }},
    {"live the lines it sees", [](auto& r) { r.liveRequestPartial({900, 902}, false); }},
    {"ghost", [](auto& r) { r.sendRequestToGhost(false); }},
};

TEST_P(BookingRequestNoTransactionTest, ARefusedDecisionWritesNothing) {
  const TNoTransactionCase& c = kNoTransactionCases[std::get<1>(GetParam())];
  SCOPED_TRACE(c.name);
  std::shared_ptr<TBookingRequestEntity> request =
      TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(900));
  ASSERT_NE(request, nullptr);
  const std::string before = Written();
  EXPECT_NE(test_support::ErrorOf([&] { c.decide(*request); }), test_support::kNoError);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 65; SELECT COUNT(*) FROM BKG WHERE "
                    "BKG_STATUS = 'P' AND BKG_GHOST = 'C' AND BKG_START = (SELECT BKG_START FROM "
                    "BKG WHERE BKG_ID = 900)"),
            "1\n0");
  EXPECT_EQ(Written(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, BookingRequestNoTransactionTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kNoTransactionCases))));

}  // namespace
}  // namespace kov::domain::testing
