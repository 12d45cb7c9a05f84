// A request line names the ghost booking placed for it in BKG_BKG_ID, a
// column the requester may change on its own line. A decision on one
// request must not confirm, take over or delete a ghost booking of
// another request that a line names.
//
// Request 1 (jsmith's, resource 2) is ghosted here: its line 67 with the
// ghost booking 950. Request 901 (resource 6, hidden from jsmith) is
// ghosted with lines 903 and 905 and their ghosts 904 and 906. A line
// naming another line of its own request does not take that line along.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "bookings/team_log/team_log.h"
#include "domain/booking/booking.h"
#include "domain/request/booking_request.h"
#include "domain_demo_fixture.h"
#include "support/error_of.h"

namespace kov::domain::testing {
namespace {

std::vector<std::string> GhostedRequestOne() {
  return {"UPDATE BRQ SET BRQ_STATUS = 'G' WHERE BRQ_ID = 1",
          "INSERT INTO BKG (BKG_ID, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, "
          "BKG_BTY_ID, BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, "
          "BKG_RATE2, BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, BKG_STATUS, "
          "BKG_GHOST, BKG_DELETED, BKG_BKG_ID, BKG_UPDATED_BY, BKG_UPDATED_ON, BKG_BRQ_ID) SELECT "
          "950, BKG_START, BKG_END, BKG_RES_ID, BKG_JOB_ID, BKG_CMP_ID, BKG_BTY_ID, "
          "BKG_RES_CRD_ID, BKG_CUR_CODE1, BKG_CUR_CODE2, BKG_CUSTOM_RATE, BKG_RATE1, BKG_RATE2, "
          "BKG_LOADING, BKG_NON_WORK, BKG_NON_DIARY, BKG_FIXEDTIME, 'P', 'G', 0, 0, "
          "'Administrator', BKG_UPDATED_ON, 1 FROM BKG WHERE BKG_ID = 67",
          "UPDATE BKG SET BKG_BKG_ID = 950, BKG_DELETED = 0 WHERE BKG_ID = 67"};
}

class BookingRequestForeignGhostTest
    : public ::testing::TestWithParam<std::tuple<Transport, size_t>>,
      protected DomainDemoServer {
 protected:
  BookingRequestForeignGhostTest()
      : DomainDemoServer(std::get<0>(GetParam()), GhostedRequestOne(), ServerUse::Suite) {
    bookings::RegisterTeamLog();
  }
  static void TearDownTestSuite() { StopSuiteServers(); }

  static std::shared_ptr<TBookingRequestEntity> Load(int32_t id) {
    return TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(id));
  }

  // The line of one request is made to name a ghost of the other, by the
  // requester itself where the line is its own.
  void PointLineAt(int32_t line, int32_t ghost, bool asJsmith) {
    if (asJsmith) LogOn("jsmith", kUserPassword);
    std::shared_ptr<TBooking> booking = TBooking::getBooking(TBooking::findEntity(line));
    ASSERT_NE(booking, nullptr);
    booking->setAttributeValue("BKG_BKG_ID", core::Variant(ghost), false);
    booking->storeToRepository(true);
    if (asJsmith) LogOn("Administrator", kAdminPassword);
  }

  // "<status><ghost or ->:<request>" of the booking, "gone" when deleted.
  std::string Ghost(int32_t id) const {
    const std::string row =
        Sqlite3("SELECT BKG_STATUS || coalesce(BKG_GHOST, '-') || ':' || coalesce(BKG_BRQ_ID, 0) "
                "FROM BKG WHERE BKG_ID = " + std::to_string(id));
    return row.empty() ? "gone" : row;
  }
};

struct TForeignGhostCase {
  const char* name;
  int32_t line;     // the line made to name the foreign ghost
  int32_t foreign;  // that ghost, of the other request
  bool asJsmith;
  std::function<void()> decide;
  const char* foreignAfter;  // the foreign ghost as it was
};
const TForeignGhostCase kForeignGhostCases[] = {
    {"jsmith's line names a hidden ghost; its request is made live", 67, 904, true,
     [] { TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(1))
              ->liveRequest(true); },
     "PG:901"},
    {"a line of 901 names request 1's ghost; that line is made live alone", 903, 950, false,
     [] { TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(901))
              ->liveRequestPartial({903}, true); },
     "PG:1"},
    {"a line of 901 names request 1's ghost; that line is rejected alone", 903, 950, false,
     [] { TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(901))
              ->rejectRequestPartial("No", {903}, true); },
     "PG:1"},
    {"a line of 901 names its other line 905; the first is made live alone", 903, 905, false,
     [] { TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(901))
              ->liveRequestPartial({903}, true); },
     "R-:901"},
};

TEST_P(BookingRequestForeignGhostTest, ADecisionLeavesAnotherRequestsGhostAlone) {
  const TForeignGhostCase& c = kForeignGhostCases[std::get<1>(GetParam())];
  SCOPED_TRACE(c.name);
  ASSERT_EQ(Ghost(c.foreign), c.foreignAfter);
  PointLineAt(c.line, c.foreign, c.asJsmith);
  ASSERT_EQ(Sqlite3("SELECT BKG_BKG_ID FROM BKG WHERE BKG_ID = " + std::to_string(c.line)),
            std::to_string(c.foreign));
  // Refused or done without it: either way the other request's ghost stays.
  const std::string error = test_support::ErrorOf(c.decide);
  EXPECT_EQ(Ghost(c.foreign), c.foreignAfter) << "decision: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BookingRequestForeignGhostTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kForeignGhostCases))));

}  // namespace
}  // namespace kov::domain::testing
