// A deletion line names the booking it removes in BKG_BKG_ID, a column the
// requester may change on its own line. Making the request live deletes
// only a live booking the deciding user may delete: never a line or a
// ghost of any request, which stay with a warning, and the decision then
// fails whole rather than confirm a deletion that did not happen.
//
// jsmith (bookings of resource 2 only) turns the one line (67) of its
// request 1 into a deletion line; jsmith or Administrator then makes the
// request live. Where the target should go, the line is a deletion line
// copied from it (same resource, job and times), written to the database
// before the server starts: jsmith may not see booking 17's resource. Bookings 9 (resource 2) and 17 (resource 3) are live;
// 900 is a line of request 900, 903 a line and 904 a ghost of request 901.

#include <gtest/gtest.h>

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

class BookingRequestDeletionLineTest
    : public ::testing::TestWithParam<std::tuple<Transport, size_t>>,
      protected DomainDemoServer {
 protected:
  BookingRequestDeletionLineTest()
      : DomainDemoServer(std::get<0>(GetParam()), DescribeTarget(std::get<1>(GetParam()))) {
    bookings::RegisterTeamLog();
  }

  // Makes line 67 a deletion line describing the case's target when the
  // case asks for it.
  static std::vector<std::string> DescribeTarget(size_t index);

  // "<status><ghost or ->:<request>" of the booking, "gone" when deleted.
  std::string Row(int32_t id) const {
    const std::string row =
        Sqlite3("SELECT BKG_STATUS || coalesce(BKG_GHOST, '-') || ':' || coalesce(BKG_BRQ_ID, 0) "
                "FROM BKG WHERE BKG_ID = " + std::to_string(id));
    return row.empty() ? "gone" : row;
  }
};

constexpr const char* kNotLive = "Booking id = <id> is not a live booking, it is left as it is";
constexpr const char* kNotDescribed =
    "Booking id = <id> is not the booking the line describes (BKG_RES_ID differs), it is left "
    "as it is";
constexpr const char* kNotFound =
    "Trying to delete booking which not exist in repository BKG_ID = <id>";

struct TDeletionLineCase {
  const char* name;
  int32_t target;
  bool jsmithDecides;
  const char* targetAfter;
  const char* warning;  // after the prefix; null when the target goes
  bool lineDescribesTarget = false;
};
const TDeletionLineCase kDeletionLineCases[] = {
    {"a line of another request", 903, false, "R-:901", kNotLive},
    {"a ghost of another request", 904, false, "PG:901", kNotLive},
    {"a line of a submitted request", 900, false, "R-:900", kNotLive},
    {"a ghost of another request, jsmith decides", 904, true, "PG:901", kNotFound},
    {"jsmith's own live booking, jsmith decides", 9, true, "gone", nullptr, true},
    {"a live booking jsmith may not see, jsmith decides", 17, true, "PC:0", kNotFound},
    {"a live booking, Administrator decides", 17, false, "gone", nullptr, true},
    {"a live booking the line does not describe, Administrator decides", 17, false, "PC:0",
     kNotDescribed},
};

std::vector<std::string> BookingRequestDeletionLineTest::DescribeTarget(size_t index) {
  const TDeletionLineCase& c = kDeletionLineCases[index];
  if (!c.lineDescribesTarget) return {};
  const std::string target = std::to_string(c.target);
  return {"UPDATE BKG SET (BKG_RES_ID, BKG_JOB_ID, BKG_START, BKG_END) = "
          "(SELECT BKG_RES_ID, BKG_JOB_ID, BKG_START, BKG_END FROM BKG WHERE BKG_ID = " +
              target + "), BKG_DELETED = 1, BKG_BKG_ID = " + target + " WHERE BKG_ID = 67"};
}

TEST_P(BookingRequestDeletionLineTest, OnlyALiveBookingTheDeciderMayDeleteGoes) {
  const TDeletionLineCase& c = kDeletionLineCases[std::get<1>(GetParam())];
  SCOPED_TRACE(c.name);
  LogOn("jsmith", kUserPassword);
  if (!c.lineDescribesTarget) {
    std::shared_ptr<TBooking> line = TBooking::getBooking(TBooking::findEntity(67));
    ASSERT_NE(line, nullptr);
    line->setAttributeValue("BKG_DELETED", core::Variant(int32_t{1}), false);
    line->setAttributeValue("BKG_BKG_ID", core::Variant(c.target), false);
    line->storeToRepository(true);
  }
  ASSERT_EQ(Sqlite3("SELECT BKG_DELETED || ':' || BKG_BKG_ID FROM BKG WHERE BKG_ID = 67"),
            "1:" + std::to_string(c.target));
  if (!c.jsmithDecides) LogOn("Administrator", kAdminPassword);
  const std::string before = Row(c.target);
  LogCapture log;
  const std::string error = test_support::ErrorOf([] {
    TBookingRequestEntity::getBookingRequest(TBookingRequestEntity::findEntity(1))
        ->liveRequest(true);
  });
  EXPECT_EQ(Row(c.target), c.targetAfter) << "before: " << before;
  if (c.warning == nullptr) {
    EXPECT_EQ(error, test_support::kNoError);
    EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 1"), "C");
  } else {
    // The deletion was not carried out: the request stays undecided and
    // its line still names the booking asked for.
    EXPECT_NE(error.find("Booking id = " + std::to_string(c.target) +
                         " named by the deletion line 67 cannot be deleted, the request is "
                         "not decided"),
              std::string::npos)
        << error;
    EXPECT_EQ(Sqlite3("SELECT BRQ_STATUS FROM BRQ WHERE BRQ_ID = 1"), "S");
    EXPECT_EQ(Sqlite3("SELECT BKG_DELETED || ':' || BKG_BKG_ID FROM BKG WHERE BKG_ID = 67"),
              "1:" + std::to_string(c.target));
  }
  if (c.warning != nullptr) {
    std::string warning = c.warning;
    warning.replace(warning.find("<id>"), 4, std::to_string(c.target));
    EXPECT_TRUE(log.Has(entity::TEntityLogLevel::Warning,
                        "TBookingRequestEntity.liveRequest.liveBookingRequestForDeletion: " +
                            warning));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BookingRequestDeletionLineTest,
    ::testing::Combine(::testing::Values(Transport::InProcess, Transport::Tcp),
                       ::testing::Range<size_t>(0, std::size(kDeletionLineCases))));

}  // namespace
}  // namespace kov::domain::testing
