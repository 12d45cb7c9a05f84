// A result of 100,000 rows, whose fetches fill replies of megabytes, through
// "DST" sessions against the server in process and over loopback TCP, read
// through the sqlite3 program as the oracle: with every column travelling
// and through the table's bounded cache, then a small read on the same
// connection after it (whose reply buffers the large replies grew).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "datapath_fixture.h"
#include "datapath_queries.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kManyRows = 100000;

std::vector<std::string> GrowToManySubBookings() {
  return {"DELETE FROM SBK; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
          "i < " + std::to_string(kManyRows) +
          ") INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
          "SBK_CHANGE_COUNT) SELECT i, i % 97 + 1, 45000 + i % 365, 60, 480 + i % 600, "
          "540 + i % 600 + i / 1000, 1 FROM n"};
}

class HundredThousandRowsTest : public ::testing::TestWithParam<Transport> {
 protected:
  HundredThousandRowsTest() : folder_("hundred_thousand_rows"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, GrowToManySubBookings());
  }
  ~HundredThousandRowsTest() override { server_.reset(); }

  static std::unique_ptr<sql::Tq3SQL> SubBookings(database::TQ3Database& session, int upTo,
                                                  bool bypassCache) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("SBK", "SBK", false, std::string(), bypassCache);
    for (const char* column : {"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"})
      object->AddSQLField("SBK", column);
    object->SetCondition("SBK.SBK_ID <= " + std::to_string(upTo));
    object->AddSQLSortField("SBK", "SBK_ID");
    return object;
  }
  std::vector<std::string> Expected(int upTo) {
    return Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    "SELECT SBK_ID, SBK_BKG_ID, SBK_START, SBK_END FROM SBK "
                                    "WHERE SBK_ID <= " + std::to_string(upTo) +
                                    " ORDER BY SBK_ID"));
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(HundredThousandRowsTest, EveryRowArrivesTravellingAndThroughTheCacheAndASmallReadAfter) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  const std::vector<std::string> all = Expected(kManyRows);
  ASSERT_EQ(all.size(), static_cast<size_t>(kManyRows));
  auto travelling = SubBookings(*session, kManyRows, true);
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
  auto cached = SubBookings(*session, kManyRows, false);
  EXPECT_EQ(RunQuery(*session, *cached, columns).rows, all);
  // Replies of a thousand rows on the buffers the large ones left.
  auto small = SubBookings(*session, 1000, true);
  const std::vector<std::string> first = Expected(1000);
  EXPECT_EQ(RunQuery(*session, *small, columns).rows, first);
  EXPECT_EQ(RunQuery(*session, *small, columns).rows, first);
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
}

INSTANTIATE_TEST_SUITE_P(Transports, HundredThousandRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
