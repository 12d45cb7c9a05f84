// A result of 100,000 rows, whose fetches fill replies of megabytes, through
// "DST" sessions against the server in process and over loopback TCP, read
// through the sqlite3 program as the oracle: with every column travelling
// and through the table's bounded cache, then a small read on the same
// connection after it (whose reply buffers the large replies grew).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datapath_fixture.h"
#include "datapath_queries.h"
#include "sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kManyRows = 100000;

class HundredThousandRowsTest : public SubBookingsServerTest {
 protected:
  HundredThousandRowsTest() : SubBookingsServerTest("hundred_thousand_rows", kManyRows) {}
};

TEST_P(HundredThousandRowsTest, EveryRowArrivesTravellingAndThroughTheCacheAndASmallReadAfter) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string>& columns = SubBookingColumns();
  const std::vector<std::string> all = Expected(kManyRows);
  ASSERT_EQ(all.size(), static_cast<size_t>(kManyRows));
  auto travelling = SubBookingsUpTo(*session, kManyRows, 0, true);
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
  auto cached = SubBookingsUpTo(*session, kManyRows);
  EXPECT_EQ(RunQuery(*session, *cached, columns).rows, all);
  // Replies of a thousand rows on the buffers the large ones left.
  auto small = SubBookingsUpTo(*session, 1000, 0, true);
  const std::vector<std::string> first = Expected(1000);
  EXPECT_EQ(RunQuery(*session, *small, columns).rows, first);
  EXPECT_EQ(RunQuery(*session, *small, columns).rows, first);
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
}

INSTANTIATE_TEST_SUITE_P(Transports, HundredThousandRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
