// SBK read through a cache bounded well below the rows read, in process and
// over loopback TCP, each read against the sqlite3 program: the rows past
// the bound are made for each read and go with its results, so rows
// changed and deleted at the server between reads read as stored, a row a
// held query shows keeps its values while later reads come and go, the
// cache keeps the same first rows, and with a cache that every session
// shares, a session's rows read right after the session that fetched them
// first has closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "datapath/shared_structure_scope.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kStreamedRows = 3000;
constexpr int kStreamedBound = 200;

class StreamedRowsTest : public SubBookingsServerTest {
 protected:
  StreamedRowsTest() : SubBookingsServerTest("streamed_rows", kStreamedRows) {}

  // The session's SBK cache, emptied and bounded to kStreamedBound.
  static schema::TTableRecordHash& BoundedCache(database::TQ3Database& session) {
    schema::TInternalTable& table = SubBookingTable(session);
    table.DumpCache();
    table.Cache()->SetMaxElements(kStreamedBound);
    return *table.Cache();
  }

  static std::vector<int32_t> CachedIds(schema::TTableRecordHash& cache) {
    std::vector<int32_t> ids;
    for (const auto& row : cache.Rows()) ids.push_back(row->ID);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static std::vector<int32_t> FirstIds() {
    std::vector<int32_t> ids(kStreamedBound);
    for (int i = 0; i < kStreamedBound; ++i) ids[static_cast<size_t>(i)] = i + 1;
    return ids;
  }

  // Moves SBK_START of the rows of ids (a list for IN) on, counting the
  // change as the server's writes do.
  void MoveStarts(const std::string& ids) {
    demo_test::Sqlite3Write(server_->DatabasePath(),
                            "UPDATE SBK SET SBK_START = SBK_START + 100000, SBK_CHANGE_COUNT = "
                            "SBK_CHANGE_COUNT + 1 WHERE SBK_ID IN (" +
                                ids + ")");
  }
};

TEST_P(StreamedRowsTest, RowsChangedOrDeletedBetweenReadsReadAsStoredAndTheCacheKeepsItsRows) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  schema::TTableRecordHash& cache = BoundedCache(*session);
  const std::vector<std::string>& columns = SubBookingColumns();
  auto all = SubBookingsUpTo(*session, kStreamedRows);
  EXPECT_EQ(RunQuery(*session, *all, columns).rows, Expected(kStreamedRows));
  EXPECT_EQ(CachedIds(cache), FirstIds());

  // Inside the cached part and past it: changed, and deleted.
  MoveStarts("7, 150, 201, 1024, 2999");
  demo_test::Sqlite3Write(server_->DatabasePath(),
                          "DELETE FROM SBK WHERE SBK_ID IN (9, 205, 2000)");
  const std::vector<std::string> changed = Expected(kStreamedRows);
  ASSERT_EQ(changed.size(), static_cast<size_t>(kStreamedRows - 3));
  ASSERT_EQ(changed[6], "7|8|100487|547") << "the change is stored";
  for (int read = 0; read < 2; ++read) {
    EXPECT_EQ(RunQuery(*session, *all, columns).rows, changed) << "read " << read;
    EXPECT_EQ(cache.Count(), kStreamedBound);
    EXPECT_EQ(CachedIds(cache), FirstIds()) << "read " << read;
  }
}

TEST_P(StreamedRowsTest, AHeldQuerysRowsKeepTheirValuesWhileLaterReadsComeAndGo) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  BoundedCache(*session);
  const std::vector<std::string>& columns = SubBookingColumns();
  const std::vector<std::string> before = Expected(kStreamedRows);
  auto all = SubBookingsUpTo(*session, kStreamedRows);
  HeldQuery held(*session, *all);
  ASSERT_EQ(Rows(held.Dataset(), columns), before);

  // Only rows past the bound change: the held query's rows of them are its
  // own, which no later read refreshes.
  MoveStarts("1500, 2999");
  const std::vector<std::string> after = Expected(kStreamedRows);
  ASSERT_NE(after, before);
  auto later = SubBookingsUpTo(*session, kStreamedRows);
  for (int read = 0; read < 3; ++read) {
    EXPECT_EQ(RunQuery(*session, *later, columns).rows, after) << "read " << read;
    EXPECT_EQ(Rows(held.Dataset(), columns), before) << "read " << read;
  }
  {
    // The first query closes while a later one is open.
    HeldQuery other(*session, *later);
    held.Close();
    EXPECT_EQ(Rows(other.Dataset(), columns), after) << "after the first query closed";
    other.Close();
  }
}

TEST_P(StreamedRowsTest, ASharedCachesRowsReadRightAfterTheSessionThatFetchedThemCloses) {
  FullySharedCacheScope shared(folder_.path().string());
  const std::vector<std::string>& columns = SubBookingColumns();
  const std::vector<std::string> expected = Expected(kStreamedRows);
  std::unique_ptr<database::TQ3Database> fetcher =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  BoundedCache(*fetcher);
  auto all = SubBookingsUpTo(*fetcher, kStreamedRows);
  ASSERT_EQ(RunQuery(*fetcher, *all, columns).rows, expected);

  std::unique_ptr<database::TQ3Database> reader =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto again = SubBookingsUpTo(*reader, kStreamedRows);
  {
    HeldQuery held(*reader, *again);
    ASSERT_EQ(Rows(held.Dataset(), columns), expected);
    // The fetching session reads them once more, then closes.
    EXPECT_EQ(RunQuery(*fetcher, *all, columns).rows, expected);
    fetcher.reset();
    EXPECT_EQ(Rows(held.Dataset(), columns), expected) << "after the fetching session closed";
    held.Close();
  }
  EXPECT_EQ(RunQuery(*reader, *again, columns).rows, expected);
  EXPECT_LE(SubBookingTable(*reader).Cache()->Count(), kStreamedBound);
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamedRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
