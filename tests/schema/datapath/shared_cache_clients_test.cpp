// Several sessions of one user at once over one record cache that every
// session of the process shares, bounded well below the rows they read: the
// same SBK rows are fetched, refreshed, evicted and fetched again by every
// session's thread, in process and over loopback TCP, and every row must
// read as the sqlite3 program reads it. Run under the sanitizers, this is
// where a row freed or filled while another session reads it shows.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "datapath/clients_at_once.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "datapath/shared_structure_scope.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kSharedRows = 600;
constexpr int kSharedBound = 64;
constexpr int kSharedClients = 4;

class SharedCacheClientsTest : public SubBookingsServerTest {
 protected:
  SharedCacheClientsTest() : SubBookingsServerTest("shared_cache_clients", kSharedRows) {}
};

// Each client reads overlapping windows of SBK through the shared cache,
// round after round; the windows of all clients together are many times
// the cache's bound, so rows another session just cached or is still
// refreshing are given back and fetched again all the time.
TEST_P(SharedCacheClientsTest, SessionsReadingTheSameRowsThroughABoundedSharedCacheReadThemRight) {
  FullySharedCacheScope shared(folder_.path().string());
  constexpr int kWindow = 150;
  constexpr int kRounds = 6;
  const std::vector<std::string> all = Expected(kSharedRows);
  const std::vector<std::string>& columns = SubBookingColumns();
  const std::vector<std::string> faults =
      RunClientsAtOnce(kSharedClients, [&](int i, std::latch& start, ClientFaults& faults) {
        std::unique_ptr<database::TQ3Database> session;
        try {
          session = LogOnSession(server_->Group(), "Administrator", kAdminPassword);
          auto current = database::MakeCurrent(*session);
          schema::TInternalTable* table =
              session->InternalTableAt(session->DatabaseStructure()->IndexOf("SBK"));
          if (!table) throw std::runtime_error("SBK is not open");
          table->Cache()->SetMaxElements(kSharedBound);
        } catch (...) {
          start.arrive_and_wait();
          throw;
        }
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
          const int after = ((i + round) * 97) % (kSharedRows - kWindow);
          auto window = SubBookingsUpTo(*session, after + kWindow, after);
          const std::vector<std::string> expected(all.begin() + after,
                                                  all.begin() + after + kWindow);
          if (RunQuery(*session, *window, columns).rows != expected)
            faults.Add(std::to_string(i) + "/" + std::to_string(round) + ": other rows");
        }
      });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// A session holds rows another session fetched into the shared cache while
// that session closes: the held rows still read, through the holding
// session's own table, and so do the cached rows fetched again.
TEST_P(SharedCacheClientsTest, RowsAnotherSessionFetchedStillReadAfterItCloses) {
  FullySharedCacheScope shared(folder_.path().string());
  constexpr int kUpTo = 40;
  const std::vector<std::string>& columns = SubBookingColumns();
  const std::vector<std::string> expected = Expected(kUpTo);
  std::unique_ptr<database::TQ3Database> fetcher =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto first = SubBookingsUpTo(*fetcher, kUpTo);
  ASSERT_EQ(RunQuery(*fetcher, *first, columns).rows, expected);

  std::unique_ptr<database::TQ3Database> reader =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto again = SubBookingsUpTo(*reader, kUpTo);
  HeldQuery held(*reader, *again);
  schema::TQ3DataSet& rows = held.Dataset();
  ASSERT_EQ(Rows(rows, columns), expected);
  fetcher.reset();
  EXPECT_EQ(Rows(rows, columns), expected) << "the held rows after the fetching session closed";
  held.Close();
  EXPECT_EQ(RunQuery(*reader, *again, columns).rows, expected);
}

// A row another session fetched, given back by the shared cache and then
// left by that session as it closes, is edited and posted outside a
// transaction: the change reaches the database and the cache lets go of
// the row through the editing session's own table.
TEST_P(SharedCacheClientsTest, ARowAnotherSessionFetchedIsEditedAfterItCloses) {
  FullySharedCacheScope shared(folder_.path().string());
  constexpr int kUpTo = 5;
  const std::vector<std::string>& columns = SubBookingColumns();
  std::unique_ptr<database::TQ3Database> fetcher =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto first = SubBookingsUpTo(*fetcher, kUpTo);
  ASSERT_EQ(RunQuery(*fetcher, *first, columns).rows, Expected(kUpTo));

  std::unique_ptr<database::TQ3Database> editor =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto again = SubBookingsUpTo(*editor, 1);
  HeldQuery held(*editor, *again);
  schema::TQ3DataSet& rows = held.Dataset();
  ASSERT_EQ(Rows(rows, columns), Expected(1));
  editor->InternalTableAt(editor->DatabaseStructure()->IndexOf("SBK"))->DumpCache();
  fetcher.reset();
  rows.Edit();
  rows.FieldByName("SBK_END").SetAsString("1234");
  rows.Post();
  held.Close();
  EXPECT_EQ(demo_test::Sqlite3(server_->DatabasePath(), "SELECT SBK_END FROM SBK WHERE SBK_ID = 1"),
            "1234");
  EXPECT_EQ(RunQuery(*editor, *again, columns).rows, Expected(1));
}

INSTANTIATE_TEST_SUITE_P(Transports, SharedCacheClientsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
