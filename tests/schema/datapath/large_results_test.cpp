// A result larger than its table's bounded record cache, through "DST"
// sessions against the server in process and over loopback TCP, read
// through the sqlite3 program as the oracle: every row arrives right, cold
// and again, and the rows of a small read made before stay cached.

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "datapath/clients_at_once.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/record_settings.h"
#include "schema/records/internal_table.h"
#include "schema/records/row_slab.h"
#include "schema/tables/table_structure.h"
#include "datapath/shared_structure_scope.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace large_results_test {

constexpr int kRows = 5000;  // more than one refresh call carries
constexpr int kCacheRows = 1000;

class LargeResultTest : public SubBookingsServerTest {
 protected:
  LargeResultTest() : SubBookingsServerTest("large_results", kRows, SubBookingsServers::Suite) {}

  static std::unique_ptr<sql::Tq3SQL> SubBookings(database::TQ3Database& session, int upTo,
                                                  int after = 0, bool bypassCache = false) {
    return SubBookingsUpTo(session, upTo, after, bypassCache);
  }
  // The session's SBK with its cache emptied and bounded to kCacheRows.
  static schema::TInternalTable& EmptyBoundedTable(database::TQ3Database& session) {
    schema::TInternalTable& table = SubBookingTable(session);
    table.DumpCache();
    table.Cache()->SetMaxElements(kCacheRows);
    return table;
  }
  static std::vector<int32_t> CachedIDs(schema::TInternalTable& table) {
    std::vector<int32_t> ids;
    for (const auto& row : table.Cache()->Rows()) ids.push_back(row->ID);
    return ids;
  }
  static std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> ids;
    for (int32_t id = from; id <= to; ++id) ids.push_back(id);
    return ids;
  }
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

  // SBK's blocks are all of one size, so every row made after the table's
  // first block arrived holds its block in its own allocation; only the
  // small read's rows may have been made before any. Their offset tables
  // are all alike too (every column of a fixed size, none null), so those
  // rows hold their column bytes alone, named by the table's shape, and
  // read as the sqlite3 program reads them (above).
  ASSERT_NE(table->RowShape(), 0);
  for (const auto& row : table->Cache()->Rows()) {
    EXPECT_TRUE(row->ID <= 40 || row->Data.InRoom()) << row->ID;
    EXPECT_TRUE(row->ID <= 40 || row->Data.Shape() == table->RowShape()) << row->ID;
  }
}

// The same result fetched 500 rows at a time (the configured batch size),
// each batch within the bound: the rows cached while the result still
// fitted stay, and the rest pass through uncached instead of each batch
// pushing out the one before, so a second read finds the first 1,000 rows
// and fetches fewer.
TEST_P(LargeResultTest, ALargeResultInSmallBatchesKeepsItsFirstRowsCached) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  struct BatchSizeScope {
    schema::TRecordLayerSettings saved = schema::RecordLayerSettings();
    BatchSizeScope() {
      schema::TRecordLayerSettings small = saved;
      small.DefaultBatchSize = 500;
      schema::SetRecordLayerSettings(small);
    }
    ~BatchSizeScope() { schema::SetRecordLayerSettings(saved); }
  } batches;
  schema::TInternalTable& table = EmptyBoundedTable(*session);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  auto large = SubBookings(*session, kRows);
  const std::vector<std::string> all = Expected(kRows);
  int64_t messages[2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    const QueryRun run = RunQuery(*session, *large, columns);
    EXPECT_EQ(run.rows, all) << "pass " << pass;
    std::vector<int32_t> cached = CachedIDs(table);
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, Range(1, kCacheRows)) << "pass " << pass;
    messages[pass] = run.messages;
  }
  // The rows found in the cache are not fetched again.
  EXPECT_LT(messages[1], messages[0]);
}

// A dataset holds a large result (its first rows shared with the cache, the
// rest its own) while another read of the same rows passes the bound twice
// and closes, giving its own rows back: the held rows still read as the
// sqlite3 program reads them, the cache keeps the same first rows, and once
// both are closed each cached row is held by the cache alone.
TEST_P(LargeResultTest, ADatasetKeepsItsRowsWhileAnotherReadPassesTheBound) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  schema::TInternalTable& table = EmptyBoundedTable(*session);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  auto large = SubBookings(*session, kRows);
  const std::vector<std::string> all = Expected(kRows);
  {
    HeldQuery held(*session, *large);
    schema::TQ3DataSet& rows = held.Dataset();
    ASSERT_EQ(Rows(rows, columns), all);
    for (int pass = 0; pass < 2; ++pass)
      EXPECT_EQ(RunQuery(*session, *large, columns).rows, all) << "pass " << pass;
    EXPECT_EQ(Rows(rows, columns), all) << "the held rows after the other reads";
    held.Close();
  }
  std::vector<int32_t> cached = CachedIDs(table);
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(cached, Range(1, kCacheRows));
  for (const auto& row : table.Cache()->Rows()) {
    // The cache's reference and the list's that Rows answers.
    ASSERT_EQ(row->ReferenceCount(), 2) << row->ID;
    ASSERT_FALSE(row->GetNeedsRefreshing()) << row->ID;
  }
}

// A session's first read into its empty bounded cache, of a result just
// within the bound, at it, one past it and many times past it: every row
// arrives as the sqlite3 program reads it, the cache takes the result's
// first rows up to the bound, and a second read of a result that fitted
// finds every row cached and fetches none.
TEST_P(LargeResultTest, AFirstReadAroundTheBoundCachesItsFirstRowsUpToTheBound) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  for (const int rows : {kCacheRows - 1, kCacheRows, kCacheRows + 1, kRows}) {
    SCOPED_TRACE(rows);
    schema::TInternalTable& table = EmptyBoundedTable(*session);
    auto query = SubBookings(*session, rows);
    const std::vector<std::string> expected = Expected(rows);
    const QueryRun first = RunQuery(*session, *query, columns);
    EXPECT_EQ(first.rows, expected);
    std::vector<int32_t> cached = CachedIDs(table);
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, Range(1, std::min(rows, kCacheRows)));
    const QueryRun second = RunQuery(*session, *query, columns);
    EXPECT_EQ(second.rows, expected);
    if (rows <= kCacheRows) {
      EXPECT_LT(second.messages, first.messages);
    }
    EXPECT_EQ(table.Cache()->Count(), std::min(rows, kCacheRows));
  }
}

// Rows of a held large result, in the cached part and past the bound (the
// rows the fetch made for the result alone), are edited and posted, each
// from a row of its own: the database takes each change, the result shows
// it, the other rows read as before, and once the result is closed a new
// read of the whole range matches the sqlite3 program.
TEST_P(LargeResultTest, RowsInAndPastTheBoundOfAHeldLargeResultAreEditedAndPosted) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  EmptyBoundedTable(*session);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  auto large = SubBookings(*session, kRows);
  {
    HeldQuery held(*session, *large);
    schema::TQ3DataSet& rows = held.Dataset();
    ASSERT_EQ(Rows(rows, columns), Expected(kRows));
    // Zero-based: the cache's first and last row, the first past it, one
    // far past it and the last.
    for (const int32_t at : {0, kCacheRows - 1, kCacheRows, 3333, kRows - 1}) {
      rows.SetRecNo(at);
      rows.Edit();
      rows.FieldByName("SBK_END").SetAsString(std::to_string(900000 + at));
      rows.Post();
      EXPECT_EQ(
          demo_test::Sqlite3(server_->DatabasePath(),
                             "SELECT SBK_END FROM SBK WHERE SBK_ID = " + std::to_string(at + 1)),
          std::to_string(900000 + at))
          << at;
    }
    EXPECT_EQ(Rows(rows, columns), Expected(kRows)) << "the held result after the posts";
    held.Close();
  }
  EXPECT_EQ(RunQuery(*session, *large, columns).rows, Expected(kRows));
}

// Every column of 5,000 rows travels in replies of many times the size the
// server gathers rows in before writing them out.
TEST_P(LargeResultTest, ALargeResultWithEveryColumnTravellingArrivesWhole) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  auto travelling = SubBookings(*session, kRows, 0, true);
  const std::vector<std::string> all = Expected(kRows);
  ASSERT_EQ(all.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
  // Read again on the same session: the server's kept buffer starts empty.
  EXPECT_EQ(RunQuery(*session, *travelling, columns).rows, all);
}

// Eight clients at once, each reading a range of its own with every column
// travelling (ranges that overlap and cross the server's batches), twice:
// each gets its own rows, as the sqlite3 program reads them.
TEST_P(LargeResultTest, ClientsAtOnceEachReadTheirOwnTravellingRows) {
  constexpr int kClients = 8;
  constexpr int kSpan = 1000;
  constexpr int kStep = 450;
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  std::vector<std::vector<std::string>> expected;
  for (int i = 0; i < kClients; ++i) expected.push_back(Expected(i * kStep + kSpan, i * kStep));
  const std::vector<std::string> faults =
      RunClientsAtOnce(kClients, [&](int i, std::latch& start, ClientFaults& faults) {
        std::unique_ptr<database::TQ3Database> session;
        try {
          session = LogOnSession(server_->Group(), "Administrator", kAdminPassword);
        } catch (...) {
          start.arrive_and_wait();
          throw;
        }
        start.arrive_and_wait();
        auto travelling = SubBookings(*session, i * kStep + kSpan, i * kStep, true);
        for (int round = 0; round < 2; ++round) {
          if (RunQuery(*session, *travelling, columns).rows != expected[static_cast<size_t>(i)])
            faults.Add(std::to_string(i) + "/" + std::to_string(round) + ": other rows");
        }
      });
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

// A full cache gives back its least recently used rows as a read that fits
// the bound brings new ones; the rows it keeps read warm, and its file,
// written at close, gives the next session the same rows.
TEST_P(LargeResultTest, AFullCacheGivesBackItsOldestRowsAndItsFileKeepsTheRest) {
  constexpr int kBound = 100;
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  std::vector<int32_t> kept;
  {
    std::unique_ptr<database::TQ3Database> session =
        LogOnSession(server_->Group(), "Administrator", kAdminPassword);
    schema::TInternalTable& table = SubBookingTable(*session);
    table.DumpCache();
    table.Cache()->SetMaxElements(kBound);
    auto first = SubBookings(*session, 60);
    auto touched = SubBookings(*session, 40);
    auto later = SubBookings(*session, 120, 60);
    EXPECT_EQ(RunQuery(*session, *first, columns).rows, Expected(60));
    const int64_t warm = RunQuery(*session, *touched, columns).messages;
    // Rows 61 to 120 push out the 20 rows used longest ago: 41 to 60.
    EXPECT_EQ(RunQuery(*session, *later, columns).rows, Expected(120, 60));
    std::vector<int32_t> expected = Range(1, 40);
    for (int32_t id : Range(61, 120)) expected.push_back(id);
    kept = CachedIDs(table);
    EXPECT_EQ(kept, expected);
    // The rows kept read without travelling again; those given back travel.
    const QueryRun again = RunQuery(*session, *touched, columns);
    EXPECT_EQ(again.rows, Expected(40));
    EXPECT_EQ(again.messages, warm);
    auto evicted = SubBookings(*session, 60, 40);
    EXPECT_EQ(RunQuery(*session, *evicted, columns).rows, Expected(60, 40));
    EXPECT_EQ(table.Cache()->Count(), kBound);
    kept = CachedIDs(table);
    session->Close();
  }
  // The next session reads the file at the table's first use: the rows
  // saved, the file's first (the oldest) ending most recently used.
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  schema::TInternalTable* table =
      static_cast<appclient::Tq3DistDatabase&>(*session).TableByName("SBK");
  ASSERT_NE(table, nullptr);
  std::vector<int32_t> loaded = CachedIDs(*table);
  std::reverse(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, kept);
  const std::vector<std::string> all = Expected(120);
  auto everything = SubBookings(*session, 120);
  const QueryRun read = RunQuery(*session, *everything, columns);
  EXPECT_EQ(read.rows, all);
}

// A result of more rows than a thread keeps freed makes its rows in slabs;
// once closed, none of them is kept for the query's next result (a kept
// slab row would hold its whole slab while the query idles), whereas the
// rows of a small result, made on their own, are taken by the next one.
// Every result reads as the sqlite3 program reads it.
TEST_P(LargeResultTest, RowsOfALargeResultMadeInSlabsAreNotKeptForTheNextResult) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  constexpr int kSmall = 40;
  for (const bool travelling : {false, true}) {
    SCOPED_TRACE(travelling ? "every column travelling" : "through the cache");
    std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
    sql::TQueryReturn giveBack(query);
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    auto large = SubBookings(*session, kRows, 0, travelling);
    auto small = SubBookings(*session, kSmall, 0, travelling);

    query->GenerateSQLFromSqlObject(*large);
    query->Open();
    ASSERT_EQ(Rows(ds, columns), Expected(kRows));
    ASSERT_TRUE(ds.RecordAt(kRows - 1)->MadeInSlab()) << "the large result is made in slabs";
    query->Close();

    std::vector<const void*> madeAlone;
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE("small result " + std::to_string(pass));
      query->GenerateSQLFromSqlObject(*small);
      query->Open();
      EXPECT_EQ(Rows(ds, columns), Expected(kSmall));
      std::vector<const void*> rows;
      for (int32_t r = 0; r < kSmall; ++r) {
        EXPECT_FALSE(ds.RecordAt(r)->MadeInSlab()) << r;
        rows.push_back(ds.RecordAt(r));
      }
      query->Close();
      std::sort(rows.begin(), rows.end());
      if (pass == 0) {
        madeAlone = rows;
      } else {
        EXPECT_EQ(rows, madeAlone) << "the first small result's rows are taken by the second";
      }
    }
  }
}

// A result closed half read, in batches that make their rows in slabs and
// in batches that do not, at the end of its first batch and partway into a
// later one: the rows read before the close read as the sqlite3 program
// reads them, the cache keeps the result's first rows up to the bound, each
// held by the cache alone, none waiting for a refresh; and after rows in
// and past the bound are changed and deleted at the server, the next read
// of the whole range reads them as stored.
TEST_P(LargeResultTest, AResultClosedHalfReadLeavesTheCacheSoundAndTheNextReadRight) {
  struct Case {
    const char* what;
    int batch;   // rows a fetch asks for
    int readTo;  // rows read before the close
  };
  const Case cases[] = {
      {"a slabbed batch, all of it read", 4500, 4500},
      {"a slabbed batch, partway into it", 4500, 2000},
      {"small batches, into the third", 500, 1200},
      {"small batches, within the bound", 500, 700},
  };
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::vector<std::string> columns{"SBK_ID", "SBK_BKG_ID", "SBK_START", "SBK_END"};
  int moved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    schema::TInternalTable& table = EmptyBoundedTable(*session);
    auto large = SubBookings(*session, kRows);
    const std::vector<std::string> before = Expected(kRows);
    {
      // A query of the session asking for c.batch rows a fetch.
      auto current = database::MakeCurrent(*session);
      std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
      sql::TQueryReturn giveBack(query);
      schema::TQ3DataSet& rows = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      // Set before the query is made ready: that fetches the first rows.
      const uint32_t usual = rows.BatchSize;
      rows.BatchSize = static_cast<uint32_t>(c.batch);
      query->GenerateSQLFromSqlObject(*large);
      query->Open();
      std::vector<std::string> read;
      for (rows.First(); !rows.Eof(); rows.Next()) {
        std::string line;
        for (size_t i = 0; i < columns.size(); ++i) {
          if (i > 0) line += '|';
          line += rows.FieldByName(columns[i]).AsString();
        }
        read.push_back(line);
        if (static_cast<int>(read.size()) == c.readTo) break;
      }
      EXPECT_LT(rows.RecordCount(), static_cast<int32_t>(before.size())) << "still half read";
      query->Close();
      rows.BatchSize = usual;
      ASSERT_EQ(read.size(), static_cast<size_t>(c.readTo));
      EXPECT_TRUE(std::equal(read.begin(), read.end(), before.begin()));
    }
    // The result's first rows (rows deleted by an earlier case are not in
    // it).
    std::vector<int32_t> first;
    for (size_t r = 0; r < static_cast<size_t>(kCacheRows); ++r)
      first.push_back(std::stoi(before[r].substr(0, before[r].find('|'))));
    std::vector<int32_t> cached = CachedIDs(table);
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, first);
    for (const auto& row : table.Cache()->Rows()) {
      // The cache's reference and the list's that Rows answers.
      ASSERT_EQ(row->ReferenceCount(), 2) << row->ID;
      ASSERT_FALSE(row->GetNeedsRefreshing()) << row->ID;
    }

    // Another writer changes rows inside the bound and past it, and
    // deletes one of each.
    ++moved;
    demo_test::Sqlite3Write(
        server_->DatabasePath(),
        "UPDATE SBK SET SBK_START = SBK_START + " + std::to_string(1000 * moved) +
            ", SBK_CHANGE_COUNT = SBK_CHANGE_COUNT + 1 WHERE SBK_ID IN (3, " +
            std::to_string(kCacheRows) + ", " + std::to_string(kCacheRows + 1) + ", 4400)");
    demo_test::Sqlite3Write(server_->DatabasePath(), "DELETE FROM SBK WHERE SBK_ID IN (" +
                                                         std::to_string(10 + moved) + ", " +
                                                         std::to_string(4600 + moved) + ")");
    const std::vector<std::string> after = Expected(kRows);
    ASSERT_NE(after, before);
    EXPECT_EQ(RunQuery(*session, *large, columns).rows, after);
  }
}

// Results of exactly the bound, one past it and many times past it, read
// with schemas kept per session and shared between them: another writer
// changes the result's first and last rows and those either side of the
// bound, and deletes a row near its start and one near its end, while a
// dataset still holds the result. The next reads (a stale cached row is
// refreshed, or left to the holder and fetched anew) read as the sqlite3
// program reads the rows; the held rows still read to the end; and once
// it closes, each cached row is held by the cache alone and not waiting
// for a refresh.
TEST_P(LargeResultTest, RowsChangedAndDeletedBetweenReadsAroundTheBoundReadAsStored) {
  const std::vector<std::string>& columns = SubBookingColumns();
  int moved = 0;
  for (const bool shared : {false, true}) {
    for (const int rows : {kCacheRows, kCacheRows + 1, 3 * kCacheRows}) {
      SCOPED_TRACE(std::to_string(rows) + (shared ? " rows, shared schemas" : " rows"));
      SharedStructureScope scope(shared);
      std::unique_ptr<database::TQ3Database> session =
          LogOnSession(server_->Group(), "Administrator", kAdminPassword);
      schema::TInternalTable& table = EmptyBoundedTable(*session);
      auto query = SubBookings(*session, rows);
      const std::vector<std::string> before = Expected(rows);
      EXPECT_EQ(RunQuery(*session, *query, columns).rows, before);
      {
        HeldQuery held(*session, *query);
        schema::TQ3DataSet& heldRows = held.Dataset();
        ASSERT_EQ(Rows(heldRows, columns), before);

        ++moved;
        demo_test::Sqlite3Write(
            server_->DatabasePath(),
            "UPDATE SBK SET SBK_END = SBK_END + " + std::to_string(100 * moved) +
                ", SBK_CHANGE_COUNT = SBK_CHANGE_COUNT + 1 WHERE SBK_ID IN (1, " +
                std::to_string(kCacheRows) + ", " + std::to_string(kCacheRows + 1) + ", " +
                std::to_string(rows) + "); DELETE FROM SBK WHERE SBK_ID IN (" +
                std::to_string(100 + moved) + ", " + std::to_string(rows - 10 - moved) + ")");
        const std::vector<std::string> after = Expected(rows);
        ASSERT_NE(after, before);
        for (int pass = 0; pass < 2; ++pass)
          EXPECT_EQ(RunQuery(*session, *query, columns).rows, after) << "pass " << pass;
        EXPECT_EQ(Rows(heldRows, columns).size(), before.size()) << "the held result";
        held.Close();
      }
      // A row deleted by the other writer may stay cached: no read asks
      // for it again.
      EXPECT_LE(table.Cache()->Count(), kCacheRows);
      for (const auto& row : table.Cache()->Rows()) {
        EXPECT_TRUE(row->ID >= 1 && row->ID <= rows) << row->ID;
        // The cache's reference and the list's that Rows answers.
        ASSERT_EQ(row->ReferenceCount(), 2) << row->ID;
        ASSERT_FALSE(row->GetNeedsRefreshing()) << row->ID;
      }
    }
  }
}

// Large results read again and again past the bound by two sessions take
// the slabs the reads before left idle in the process, with schemas kept
// per session and shared: one session holds a result while the other
// reads, between the reads another writer empties columns of rows past
// the bound and inside it (shorter blocks, unlike the table's shape),
// fills them again (longer ones), and deletes rows, and a read is closed
// half read; then the holding session closes while the other holds a
// result of its own. Every read matches the sqlite3 program, and the
// process never keeps more idle slabs than its bound (the leak checker
// reports a slab never given back, the address checker one reused while
// a row in it lives).
TEST_P(LargeResultTest, ReadsPastTheBoundReuseTheSlabsOtherReadsLeftAsRowsChangeLength) {
  const std::vector<std::string>& columns = SubBookingColumns();
  const schema::TRowSlabPool& idle = schema::TRowSlabPool::Process();
  int round = 0;
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared schemas" : "own schemas");
    SharedStructureScope scope(shared);
    std::unique_ptr<database::TQ3Database> holder =
        LogOnSession(server_->Group(), "Administrator", kAdminPassword);
    std::unique_ptr<database::TQ3Database> reader =
        LogOnSession(server_->Group(), "Administrator", kAdminPassword);
    EmptyBoundedTable(*holder);
    EmptyBoundedTable(*reader);
    auto heldQuery = SubBookings(*holder, kRows);
    auto large = SubBookings(*reader, kRows);
    const std::vector<std::string> first = Expected(kRows);
    EXPECT_EQ(RunQuery(*reader, *large, columns).rows, first);
    EXPECT_GT(idle.IdleSlabs(), 0u) << "the read's slabs went back to the process";
    EXPECT_LE(idle.IdleSlabs(), schema::TRowSlabPool::kKeepSlabs);
    auto held = std::make_unique<HeldQuery>(*holder, *heldQuery);
    ASSERT_EQ(Rows(held->Dataset(), columns), first);

    const std::string changed =
        "SBK_CHANGE_COUNT = SBK_CHANGE_COUNT + 1 WHERE SBK_ID % 7 = " + std::to_string(round % 7) +
        " AND SBK_ID BETWEEN 500 AND 4000";
    const std::string steps[] = {
        "UPDATE SBK SET SBK_BKG_ID = NULL, SBK_END = NULL, " + changed,
        "UPDATE SBK SET SBK_BKG_ID = SBK_ID % 97 + 1000000, SBK_END = SBK_ID + 1, " + changed,
        "DELETE FROM SBK WHERE SBK_ID IN (" + std::to_string(900 + round) + ", " +
            std::to_string(4500 + round) + ")",
    };
    std::vector<std::string> stored;
    for (const std::string& step : steps) {
      SCOPED_TRACE(step);
      demo_test::Sqlite3Write(server_->DatabasePath(), step);
      stored = Expected(kRows);
      EXPECT_EQ(RunQuery(*reader, *large, columns).rows, stored);
      {
        // Closed half read: its rows go back to their slabs mid-result.
        HeldQuery half(*reader, *large);
        schema::TQ3DataSet& rows = half.Dataset();
        rows.First();
        for (int r = 0; r < 2 * kCacheRows && !rows.Eof(); ++r) rows.Next();
        half.Close();
      }
      EXPECT_EQ(RunQuery(*reader, *large, columns).rows, stored);
      EXPECT_LE(idle.IdleSlabs(), schema::TRowSlabPool::kKeepSlabs);
      EXPECT_EQ(Rows(held->Dataset(), columns).size(), first.size()) << "the held result";
    }
    ++round;
    // The holder's result and then its session go while the reader holds
    // a result of its own, made in slabs the holder's rows left.
    held->Close();
    held.reset();
    {
      HeldQuery other(*reader, *large);
      ASSERT_EQ(Rows(other.Dataset(), columns), stored);
      holder->Close();
      holder.reset();
      EXPECT_EQ(Rows(other.Dataset(), columns), stored);
      other.Close();
    }
    EXPECT_EQ(RunQuery(*reader, *large, columns).rows, stored);
    EXPECT_GT(idle.IdleSlabs(), 0u);
    reader->Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, LargeResultTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace large_results_test
}  // namespace kov::appserver::datapath_test
