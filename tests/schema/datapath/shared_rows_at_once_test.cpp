// Rows of a record cache that every session of the process shares, read by
// one session while another session works on the same rows on a thread of
// its own: closes and logs on again (so the table object that fetched a row
// goes while the row is still read), or edits and posts the rows read. The
// values read must be what the sqlite3 program reads, before or after the
// edit, never a mixture or freed memory. Run under the sanitizers, this is
// where a session's reads of another session's table or of a block being
// rewritten show.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "datapath/clients_at_once.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "datapath/shared_structure_scope.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kHeldRows = 40;

class SharedRowsAtOnceTest : public SubBookingsServerTest {
 protected:
  SharedRowsAtOnceTest() : SubBookingsServerTest("shared_rows_at_once", kHeldRows) {}

  std::unique_ptr<database::TQ3Database> LogOn() {
    return LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  }

  // A session that fetches the rows into the shared cache (the rows it
  // fetches keep its table), drops them from the cache again when asked to
  // (its table then does not let go of them as it goes), and closes.
  void FetchAndClose(bool drop) {
    std::unique_ptr<database::TQ3Database> fetcher = LogOn();
    auto rows = SubBookingsUpTo(*fetcher, kHeldRows);
    RunQuery(*fetcher, *rows, SubBookingColumns());
    if (drop) SubBookingTable(*fetcher).DumpCache();
  }
};

// Reads the held rows as text, the reading session current on the thread
// or none at all (a dataset read where no request installed its session).
std::vector<std::string> ReadHeldRows(schema::TQ3DataSet& rows, bool withSession) {
  if (withSession) return Rows(rows, SubBookingColumns());
  database::CurrentSessionScope none(nullptr);
  return Rows(rows, SubBookingColumns());
}

// The held rows were fetched by another session's table, which is gone by
// the time they are read: each read goes through the reader's own column
// list, never through the table object that fetched the row.
TEST_P(SharedRowsAtOnceTest, RowsWhoseFetchingSessionClosedReadWithAndWithoutASession) {
  FullySharedCacheScope shared(folder_.path().string());
  const std::vector<std::string> expected = Expected(kHeldRows);
  std::unique_ptr<database::TQ3Database> fetcher = LogOn();
  auto first = SubBookingsUpTo(*fetcher, kHeldRows);
  ASSERT_EQ(RunQuery(*fetcher, *first, SubBookingColumns()).rows, expected);

  std::unique_ptr<database::TQ3Database> reader = LogOn();
  auto again = SubBookingsUpTo(*reader, kHeldRows);
  HeldQuery held(*reader, *again);
  ASSERT_EQ(ReadHeldRows(held.Dataset(), true), expected);
  // Out of the cache, the rows are no longer let go of by the fetcher's
  // table as it goes: they still name it.
  SubBookingTable(*reader).DumpCache();
  fetcher.reset();
  for (const bool withSession : {false, true}) {
    EXPECT_EQ(ReadHeldRows(held.Dataset(), withSession), expected)
        << (withSession ? "with" : "without") << " the reader's session current";
  }
}

// One session queries the rows again and again, reading each result with
// its session current and with none, while another thread logs sessions
// on, fetches the same rows (so that the cache's rows name its table),
// drops them from the cache or not, and closes, over and over.
TEST_P(SharedRowsAtOnceTest, RowsReadWhileTheSessionsThatFetchedThemComeAndGo) {
  FullySharedCacheScope shared(folder_.path().string());
  constexpr int kSessions = 12;
  const std::vector<std::string> expected = Expected(kHeldRows);
  std::atomic<bool> done{false};
  const std::vector<std::string> faults =
      RunClientsAtOnce(2, [&](int i, std::latch& start, ClientFaults& faults) {
        if (i == 1) {
          start.arrive_and_wait();
          try {
            for (int n = 0; n < kSessions; ++n) FetchAndClose(n % 2 == 0);
          } catch (...) {
            done = true;
            throw;
          }
          done = true;
          return;
        }
        std::unique_ptr<database::TQ3Database> reader;
        std::unique_ptr<sql::Tq3SQL> object;
        try {
          reader = LogOn();
          object = SubBookingsUpTo(*reader, kHeldRows);
        } catch (...) {
          start.arrive_and_wait();
          throw;
        }
        start.arrive_and_wait();
        for (int round = 0; !done || round < 2; ++round) {
          HeldQuery held(*reader, *object);
          for (const bool withSession : {true, false}) {
            if (ReadHeldRows(held.Dataset(), withSession) != expected)
              faults.Add("round " + std::to_string(round) + ": other rows " +
                         (withSession ? "with" : "without") + " a session");
          }
        }
      });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// One session reads its held rows again and again while another posts
// edits of the same rows, as an entity's store does (its own checks made,
// the dataset's left out). Every value read is the stored one before or
// after an edit; the reader's next query and the database agree at the end.
TEST_P(SharedRowsAtOnceTest, HeldRowsReadWhileAnotherSessionPostsEditsOfThem) {
  FullySharedCacheScope shared(folder_.path().string());
  constexpr int kEdits = 3;
  const std::vector<std::string> before = Expected(kHeldRows);
  // Fetched once into the cache first, so that both sessions hold the same
  // row objects.
  std::unique_ptr<database::TQ3Database> first = LogOn();
  auto rows = SubBookingsUpTo(*first, kHeldRows);
  ASSERT_EQ(RunQuery(*first, *rows, SubBookingColumns()).rows, before);
  std::atomic<bool> done{false};
  const std::vector<std::string> faults = RunClientsAtOnce(2, [&](int i, std::latch& start,
                                                                  ClientFaults& faults) {
    std::unique_ptr<database::TQ3Database> session;
    std::unique_ptr<sql::Tq3SQL> object;
    std::unique_ptr<HeldQuery> held;
    try {
      session = LogOn();
      object = SubBookingsUpTo(*session, kHeldRows);
      held = std::make_unique<HeldQuery>(*session, *object);
      ReadHeldRows(held->Dataset(), true);
    } catch (...) {
      start.arrive_and_wait();
      if (i == 1) done = true;
      throw;
    }
    start.arrive_and_wait();
    if (i == 1) {
      try {
        schema::TQ3DataSet& rows = held->Dataset();
        rows.IgnoreSecurity = true;
        for (int edit = 1; edit <= kEdits; ++edit) {
          for (rows.First(); !rows.Eof(); rows.Next()) {
            rows.Edit();
            rows.FieldByName("SBK_END").SetAsInteger(rows.FieldByName("SBK_ID").AsInteger() * 1000 +
                                                     edit);
            rows.Post();
          }
        }
      } catch (...) {
        done = true;
        throw;
      }
      done = true;
      return;
    }
    for (int round = 0; !done || round < 2; ++round) {
      const std::vector<std::string> read = ReadHeldRows(held->Dataset(), true);
      if (read.size() != before.size()) {
        faults.Add("round " + std::to_string(round) + ": " + std::to_string(read.size()) + " rows");
        continue;
      }
      for (size_t r = 0; r < read.size(); ++r) {
        // ID|booking|start|end: the end is the stored one or an edit's.
        const std::string stem = before[r].substr(0, before[r].rfind('|') + 1);
        bool known = read[r] == before[r];
        for (int edit = 1; edit <= kEdits && !known; ++edit)
          known = read[r] == stem + std::to_string(static_cast<int>(r + 1) * 1000 + edit);
        if (!known) faults.Add("round " + std::to_string(round) + ": " + read[r]);
      }
    }
  });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  const std::vector<std::string> after = Expected(kHeldRows);
  for (int r = 0; r < kHeldRows; ++r) {
    const std::string& line = after[static_cast<size_t>(r)];
    EXPECT_EQ(line.substr(line.rfind('|') + 1), std::to_string((r + 1) * 1000 + kEdits)) << line;
  }
  // The cache holds the posted rows as the server stores them: a query
  // reads them without fetching them again.
  const QueryRun cached = RunQuery(*first, *rows, SubBookingColumns());
  EXPECT_EQ(cached.rows, after);
  EXPECT_EQ(RunQuery(*first, *rows, SubBookingColumns()).messages, cached.messages);
  std::unique_ptr<database::TQ3Database> reader = LogOn();
  auto again = SubBookingsUpTo(*reader, kHeldRows);
  EXPECT_EQ(RunQuery(*reader, *again, SubBookingColumns()).rows, after);
}

// Two datasets hold the same cached row and post edits of it one after the
// other, as two entities of one request storing the same row do: each post
// builds on the row as the one before left it, whether the record cache is
// the session's own or shared by every session (a posted row is then a copy
// that takes the cached row's place, while the other dataset still shows
// the row it replaced).
TEST_P(SharedRowsAtOnceTest, TwoDatasetsPostTheSameRowInTurn) {
  for (const bool sharedCache : {false, true}) {
    SCOPED_TRACE(sharedCache ? "fully shared cache" : "session's own cache");
    std::optional<FullySharedCacheScope> shared;
    if (sharedCache) shared.emplace(folder_.path().string());
    std::unique_ptr<database::TQ3Database> session = LogOn();
    auto object = SubBookingsUpTo(*session, 3);
    HeldQuery first(*session, *object);
    HeldQuery second(*session, *object);
    const auto edit = [](schema::TQ3DataSet& rows, const char* column, int value) {
      rows.IgnoreSecurity = true;
      rows.First();
      rows.Edit();
      rows.FieldByName(column).SetAsInteger(value);
      rows.Post();
    };
    const int base = sharedCache ? 7000 : 8000;
    ASSERT_NO_THROW(edit(first.Dataset(), "SBK_START", base + 1));
    ASSERT_NO_THROW(edit(second.Dataset(), "SBK_END", base + 2));
    ASSERT_NO_THROW(edit(first.Dataset(), "SBK_END", base + 3));
    // Both datasets' edits are stored, none undone by the other's post.
    EXPECT_EQ(Expected(1).front(), "1|" + std::to_string(1 % 97 + 1) + "|" +
                                       std::to_string(base + 1) + "|" + std::to_string(base + 3));
    std::unique_ptr<database::TQ3Database> reader = LogOn();
    auto again = SubBookingsUpTo(*reader, 1);
    EXPECT_EQ(RunQuery(*reader, *again, SubBookingColumns()).rows, Expected(1));
  }
}

// A table dataset's delete of a shared row that the server refuses (the
// row changed there since it was read): the dataset shows the row it held
// again, not marked deleted, and the cache keeps it for every session.
TEST_P(SharedRowsAtOnceTest, ARefusedDeleteOfASharedRowLeavesItAsItWas) {
  FullySharedCacheScope shared(folder_.path().string());
  std::unique_ptr<database::TQ3Database> session = LogOn();
  auto rows = SubBookingsUpTo(*session, 3);
  ASSERT_EQ(RunQuery(*session, *rows, SubBookingColumns()).rows, Expected(3));
  auto current = database::MakeCurrent(*session);
  std::unique_ptr<schema::TTableDataSet> ds = SubBookingTable(*session).GetRecords({2});
  ds->Open();
  ds->IgnoreSecurity = true;
  const auto held = schema::TRecordRef<schema::TDataRecord>::Share(ds->RecordAt(0));
  ASSERT_TRUE(held);
  demo_test::Sqlite3Write(
      server_->DatabasePath(),
      "UPDATE SBK SET SBK_CHANGE_COUNT = SBK_CHANGE_COUNT + 5 WHERE SBK_ID = 2");
  EXPECT_THROW(ds->Delete(), Exception);
  EXPECT_EQ(ds->RecordAt(0), held.Get());
  EXPECT_FALSE(held->GetDeleted());
  std::unique_ptr<database::TQ3Database> reader = LogOn();
  auto again = SubBookingsUpTo(*reader, 3);
  EXPECT_EQ(RunQuery(*reader, *again, SubBookingColumns()).rows, Expected(3));
}

INSTANTIATE_TEST_SUITE_P(Transports, SharedRowsAtOnceTest, ::testing::Values(Transport::InProcess),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
