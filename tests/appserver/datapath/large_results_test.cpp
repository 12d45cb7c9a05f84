// A result larger than its table's bounded record cache, through "DST"
// sessions against the server in process and over loopback TCP, read
// through the sqlite3 program as the oracle: every row arrives right, cold
// and again, and the rows of a small read made before stay cached.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath_fixture.h"
#include "datapath_queries.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kRows = 5000;     // more than one refresh call carries
constexpr int kCacheRows = 1000;

std::vector<std::string> GrowSubBookings() {
  return {"DELETE FROM SBK; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
          "i < " + std::to_string(kRows) +
          ") INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
          "SBK_CHANGE_COUNT) SELECT i, i % 97 + 1, 45000 + i % 365, 60, 480 + i % 600, "
          "540 + i % 600, 1 FROM n"};
}

class LargeResultTest : public ::testing::TestWithParam<Transport> {
 protected:
  LargeResultTest() : folder_("large_results"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, GrowSubBookings());
  }
  ~LargeResultTest() override { server_.reset(); }

  // SBK rows up to the ID, through the record cache or, bypassing it, with
  // every column travelling in the rows.
  static std::unique_ptr<sql::Tq3SQL> SubBookings(database::TQ3Database& session, int upTo,
                                                  bool bypassCache = false) {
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

TEST_P(LargeResultTest, ALargeResultStreamsThroughTheCacheAndSmallReadsStayWarm) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  schema::TInternalTable* table = nullptr;
  {
    auto current = database::MakeCurrent(*session);
    table = session->InternalTableAt(session->DatabaseStructure()->IndexOf("SBK"));
    ASSERT_NE(table, nullptr);
    table->DumpCache();
    table->Cache()->SetMaxElements(kCacheRows);
  }
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  auto small = SubBookings(*session, 40);
  auto large = SubBookings(*session, kRows);

  EXPECT_EQ(RunQuery(*session, *small, columns).rows, Expected(40));
  const int64_t warmSmall = RunQuery(*session, *small, columns).messages;

  const std::vector<std::string> all = Expected(kRows);
  ASSERT_EQ(all.size(), static_cast<size_t>(kRows));
  for (int pass = 0; pass < 2; ++pass) {
    const QueryRun run = RunQuery(*session, *large, columns);
    EXPECT_EQ(run.rows, all) << "pass " << pass;
    EXPECT_LE(table->Cache()->Count(), kCacheRows);
  }

  // The small read's rows were not pushed out by the large ones.
  const QueryRun again = RunQuery(*session, *small, columns);
  EXPECT_EQ(again.rows, Expected(40));
  EXPECT_EQ(again.messages, warmSmall);
}

// Every column of 5,000 rows travels in replies of many times the size the
// server gathers rows in before writing them out.
TEST_P(LargeResultTest, ALargeResultWithEveryColumnTravellingArrivesWhole) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  auto travelling = SubBookings(*session, kRows, true);
  const std::vector<std::string> all = Expected(kRows);
  ASSERT_EQ(all.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
  // Read again on the same session: the server's kept buffer starts empty.
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
}

INSTANTIATE_TEST_SUITE_P(Transports, LargeResultTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
