#include "schema/records/internal_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/log/core_log.h"
#include "core/stream/stream.h"
#include "records/record_test_support.h"
#include "schema/records/cache/record_hash.h"
#include "schema/records/cache/shared_record_hash.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"
#include "support/error_of.h"
#include "support/structure_version_guard.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;

// A resource table with an id, a name and a change count, as the server
// would send its rows.
class InternalTableTest : public ::testing::Test {
 protected:
  InternalTableTest() {
    info.SetTableName("RES");
    info.SetIDFieldName("RES_ID");
    info.SetHasID(true);
    info.SetHasChangeCount(true);
    test::AddStoredColumn(info, "RES_ID", core::ftInteger, 4);
    test::AddStoredColumn(info, "RES_NAME", core::ftString, 20);
    test::AddStoredColumn(info, "RES_CHANGE_COUNT", core::ftInteger, 4);
    test::AddStoredColumn(info, "RES_CHANGE_USR_ID", core::ftInteger, 4);
    test::AddStoredColumn(info, "RES_CHANGE_DATE", core::ftDate, 4);
    table.Open();
    for (int32_t id : {1, 2, 3}) table.ServerRows[id] = {Block(id, "row"), 7};
  }
  TRecordBlock Block(int32_t id, const char* name) {
    TRecordBlock block = NewRecordBlock(5);
    WriteFieldData(block, BlockFieldOf(*info.GetFieldInfo("RES_ID")), &id, -1);
    char text[21] = {};
    std::strncpy(text, name, 20);
    WriteFieldData(block, BlockFieldOf(*info.GetFieldInfo("RES_NAME")), text, -1);
    return block;
  }
  // Fetches the IDs as one batch and refreshes what it collected.
  std::vector<TRecordRef<TTableRecord>> Fetch(std::vector<int32_t> ids, int32_t changeCount) {
    TRefreshList refresh;
    std::vector<TRecordRef<TTableRecord>> rows;
    for (int32_t id : ids) rows.push_back(table.GetTableRecord(id, changeCount, refresh));
    if (!refresh.empty()) table.RefreshRecords(refresh);
    return rows;
  }
  int32_t IntColumn(TTableRecord& row, const char* name) {
    int32_t value = -1;
    const int32_t n = info.GetFieldInfo(name)->FieldNumber();
    if (!row.GetFieldData(n, &value, hd_Now, 0)) return -1;
    return value;
  }

  static std::vector<uint8_t> Saved(TTableRecordHash& cache) {
    core::TMemoryStream file;
    cache.SaveCache(file);
    return file.Bytes();
  }

  test::SettingsGuard settings;
  TTableInfo info;
  test::TFakeServerTable table{info};
};

TEST_F(InternalTableTest, MissingRowsAreCollectedIntoOneRefreshBatch) {
  TRefreshList refresh;
  auto first = table.GetTableRecord(1, -1, refresh);
  EXPECT_TRUE(first->GetNeedsRefreshing());
  EXPECT_EQ(table.GetTableRecord(1, -1, refresh), first);  // the same row, queued once
  table.GetTableRecord(2, -1, refresh);
  EXPECT_EQ(refresh.size(), 2u);
  table.RefreshRecords(refresh);
  refresh.clear();
  ASSERT_EQ(table.Batches.size(), 1u);
  EXPECT_EQ(table.Batches[0], (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(first->GetNeedsRefreshing());
  EXPECT_EQ(IntColumn(*first, "RES_ID"), 1);
  // Cached now: a fetch with an unknown or equal change count sends nothing.
  EXPECT_EQ(table.GetTableRecord(1, -1, refresh), first);
  EXPECT_EQ(table.GetTableRecord(1, 7, refresh), first);
  EXPECT_TRUE(refresh.empty());
  // The cache and the caller hold it.
  EXPECT_EQ(first->ReferenceCount(), 2);
  // The null row is the same row every time and never refreshed.
  EXPECT_EQ(table.GetTableRecord(0, 5, refresh), table.GetTableRecord(0, -1, refresh));
  EXPECT_TRUE(refresh.empty());
}

TEST_F(InternalTableTest, StaleRowsAreRefreshedInPlaceOrReplacedWhenShared) {
  for (bool shared : {false, true}) {
    settings.SharedStructure(shared);
    table.DumpCache();
    table.ServerRows[1] = {Block(1, "row"), 7};
    auto cached = Fetch({1}, -1)[0];
    table.ServerRows[1] = {Block(1, "renamed"), 8};
    TRefreshList refresh;
    auto again = table.GetTableRecord(1, 8, refresh);
    ASSERT_EQ(refresh.size(), 1u) << shared;
    EXPECT_EQ(again == cached, !shared) << shared;
    table.RefreshRecords(refresh);
    EXPECT_EQ(again->GetChangeCount(), 8);
    // Replaced when shared: a dataset still holding the old row keeps it.
    EXPECT_EQ(cached->GetChangeCount(), shared ? 7 : 8);
    EXPECT_EQ(table.Cache()->Get(1), again);
  }
}

// A batch fetch answers each ID as a fetch of its own would: checked
// against single fetches on a twin table in the same state, with rows
// cached, stale, deleted, unknown, repeated and the null row.
TEST_F(InternalTableTest, BatchFetchAnswersEachIDAsASingleFetchDoes) {
  test::TFakeServerTable twin{info};
  twin.Open();
  const std::vector<int32_t> ids{1, 2, 3, 5, 0, 5, 2, 1, 6};
  const std::vector<int32_t> counts{7, 8, -1, -1, 4, 9, 8, -1, 2};
  for (bool shared : {false, true}) {
    settings.SharedStructure(shared);
    std::vector<TRecordRef<TTableRecord>> held;  // what other datasets still show
    for (test::TFakeServerTable* t : {&table, &twin}) {
      t->DumpCache();
      t->ServerRows = table.ServerRows;
      TRefreshList refresh;
      for (int32_t id : {1, 2, 3}) held.push_back(t->GetTableRecord(id, -1, refresh));
      t->RefreshRecords(refresh);
      t->Cache()->Get(3)->SetDeleted(true);
    }

    TRefreshList batchRefresh, singleRefresh;
    std::vector<TRecordRef<TTableRecord>> batch{TRecordRef<TTableRecord>()};  // replaced
    std::vector<TRecordFetchFailure> failures;
    table.GetTableRecords(ids, counts, batchRefresh, batch, failures);
    std::vector<TRecordRef<TTableRecord>> single;
    for (size_t i = 0; i < ids.size(); ++i)
      single.push_back(twin.GetTableRecord(ids[i], counts[i], singleRefresh));

    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(batch.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "shared " << shared << ", entry " << i);
      ASSERT_TRUE(batch[i]);
      EXPECT_EQ(batch[i]->ID, single[i]->ID);
      EXPECT_EQ(batch[i]->GetNeedsRefreshing(), single[i]->GetNeedsRefreshing());
      EXPECT_EQ(batch[i]->GetChangeCount(), single[i]->GetChangeCount());
      EXPECT_EQ(batch[i]->GetDeleted(), single[i]->GetDeleted());
      EXPECT_EQ(batch[i]->ReferenceCount(), single[i]->ReferenceCount());
      for (size_t j = 0; j < i; ++j) EXPECT_EQ(batch[i] == batch[j], single[i] == single[j]) << j;
      const size_t h = static_cast<size_t>(ids[i] - 1);
      if (ids[i] >= 1 && ids[i] <= 3) {
        EXPECT_EQ(batch[i] == held[h], single[i] == held[h + 3]);
      }
    }
    std::vector<int32_t> batchQueued, singleQueued;
    for (const auto& [id, row] : batchRefresh) batchQueued.push_back(id);
    for (const auto& [id, row] : singleRefresh) singleQueued.push_back(id);
    EXPECT_EQ(batchQueued, singleQueued);
    EXPECT_EQ(batchQueued, (std::vector<int32_t>{2, 3, 5, 6}));  // each once
    EXPECT_EQ(table.Cache()->Count(), twin.Cache()->Count());
  }
}

// A first read into an empty cache answers an ID given again with the row it
// made for it, queued once, within a bound and past it; a row the cache held
// before is answered as held.
TEST_F(InternalTableTest, AFirstReadAnswersAnIDGivenAgainWithTheRowItMade) {
  const std::vector<int32_t> ids{4, 2, 4, 0, 9, 2, 7, 9, 4};
  struct Case {
    const char* what;
    int32_t bound;
    bool heldBefore;  // row 2 cached and refreshed before the read
  };
  const Case cases[] = {
      {"unbounded", 0, false}, {"bounded below the read", 2, false}, {"a row held", 0, true}};
  TTableRecordHash& cache = *table.Cache();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.DumpCache();
    cache.SetMaxElements(c.bound);
    table.ServerRows[2] = {Block(2, "row"), 7};
    const TRecordRef<TTableRecord> held = c.heldBefore ? Fetch({2}, -1)[0] : nullptr;
    TRefreshList refresh;
    std::vector<TRecordRef<TTableRecord>> rows;
    std::vector<TRecordFetchFailure> failures;
    table.GetTableRecords(ids, {}, refresh, rows, failures);
    EXPECT_TRUE(failures.empty());
    ASSERT_EQ(rows.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      for (size_t j = 0; j < i; ++j) EXPECT_EQ(rows[i] == rows[j], ids[i] == ids[j]) << i << j;
      if (ids[i] == 2 && held) {
        EXPECT_EQ(rows[i], held) << i;
      }
    }
    std::vector<int32_t> queued;
    for (const auto& [id, row] : refresh) {
      queued.push_back(id);
      const size_t first = static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
      EXPECT_EQ(row, rows[first]) << id;
      EXPECT_TRUE(row->GetNeedsRefreshing()) << id;
    }
    EXPECT_EQ(queued, c.heldBefore ? (std::vector<int32_t>{4, 7, 9})
                                   : (std::vector<int32_t>{2, 4, 7, 9}));
    EXPECT_EQ(cache.Count(), c.bound > 0 ? c.bound : 4);
  }
  cache.SetMaxElements(0);
}

// A row the cache cannot answer fails alone: the rows around it are
// answered, and the failure names its place in the batch.
TEST_F(InternalTableTest, BatchFetchFailureStaysWithItsRow) {
  test::TFakeServerTable closed{info};  // never opened: no cache
  TRefreshList refresh;
  std::vector<TRecordRef<TTableRecord>> rows;
  std::vector<TRecordFetchFailure> failures;
  closed.GetTableRecords(std::vector<int32_t>{0, 4, 0}, {}, refresh, rows, failures);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], closed.GetNullTableRecord());
  EXPECT_FALSE(rows[1]);
  EXPECT_EQ(rows[2], closed.GetNullTableRecord());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Index, 1u);
  EXPECT_EQ(failures[0].Message, "Table RES is not open");
  EXPECT_TRUE(refresh.empty());
  EXPECT_EQ(ErrorOf([&] {
              table.GetTableRecords(std::vector<int32_t>{1, 2}, std::vector<int32_t>{7}, refresh,
                                    rows, failures);
            }),
            "A change count is needed for each record ID");
}

// Batches fetched at once by several sessions' threads meet in one cache:
// each ID is cached once, and every thread is answered that one row.
TEST_F(InternalTableTest, BatchFetchesOnSeveralThreadsShareOneCachedRowPerID) {
  constexpr int32_t kRows = 300;
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= kRows; ++id) ids.push_back(id);
  std::vector<std::vector<TRecordRef<TTableRecord>>> answers(4);
  std::vector<std::thread> threads;
  for (auto& rows : answers) {
    threads.emplace_back([&, out = &rows] {
      TRefreshList refresh;
      std::vector<TRecordFetchFailure> failures;
      table.GetTableRecords(ids, {}, refresh, *out, failures);
      EXPECT_TRUE(failures.empty());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(table.Cache()->Count(), kRows);
  for (size_t i = 0; i < ids.size(); ++i) {
    const TRecordRef<TTableRecord> cached = table.Cache()->Get(ids[i]);
    for (const auto& rows : answers) ASSERT_EQ(rows.at(i), cached) << ids[i];
    EXPECT_EQ(cached->ReferenceCount(), 6);  // the cache, four threads' answers and this
  }
}

// A first read into an empty cache sizes its table at once for the rows it
// caches, as adding those rows one by one would size it (bounded or not,
// null links among them), and a read of null links alone or of nothing
// leaves the cache without a table.
TEST_F(InternalTableTest, AFirstReadSizesTheCacheAsAddingItsRowsWould) {
  auto range = [](int32_t from, int32_t to) {
    std::vector<int32_t> ids;
    for (int32_t id = from; id <= to; ++id) ids.push_back(id);
    return ids;
  };
  auto withNulls = [](std::vector<int32_t> ids) {
    ids.insert(ids.begin(), 200, NullRecordID);
    return ids;
  };
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    int32_t bound;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      {"null links alone", withNulls({}), 0},
      {"null links and one row", withNulls({7}), 0},
      {"rows filling the smallest table", range(1, 51), 0},
      {"one row more", range(1, 52), 0},
      {"many rows, null links among them", withNulls(range(1, 300)), 0},
      {"many rows, bounded", range(1, 300), 10},
      {"many rows within a bound", range(1, 100), 500},
  };
  TTableRecordHash& cache = *table.Cache();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cache.Clear();
    cache.SetMaxElements(c.bound);
    TRefreshList refresh;
    std::vector<TRecordRef<TTableRecord>> rows;
    std::vector<TRecordFetchFailure> failures;
    table.GetTableRecords(c.ids, {}, refresh, rows, failures);
    EXPECT_TRUE(failures.empty());
    TTableRecordHash oneByOne;
    oneByOne.SetMaxElements(c.bound);
    for (const TRecordRef<TTableRecord>& row : cache.Rows())
      oneByOne.Add(table.CreateTableRecord(row->ID, false));
    EXPECT_EQ(oneByOne.Count(), cache.Count());
    EXPECT_EQ(cache.TableSize(), oneByOne.TableSize());
  }
  cache.Clear();
  cache.SetMaxElements(0);
}

TEST_F(InternalTableTest, ACacheReadUnderAHeldLockNeedsThatLock) {
  Fetch({1}, -1);
  TTableRecordHash& cache = *table.Cache();
  {
    auto lock = cache.Lock();
    EXPECT_EQ(cache.Get(1, lock), cache.Get(1));
    EXPECT_FALSE(cache.Get(9, lock));
  }
  std::unique_lock<std::recursive_mutex> none;
  EXPECT_EQ(ErrorOf([&] { cache.Get(1, none); }), "The record cache is read without its lock");
  TTableRecordHash other;
  auto foreign = other.Lock();
  EXPECT_EQ(ErrorOf([&] { cache.Get(1, foreign); }), "The record cache is read without its lock");
}

TEST_F(InternalTableTest, DeletedRowsAreFetchedAgain) {
  auto rows = Fetch({4}, -1);  // the server does not have it
  EXPECT_TRUE(rows[0]->GetDeleted());
  table.ServerRows[4] = {Block(4, "new"), 1};
  rows = Fetch({4}, -1);
  EXPECT_FALSE(rows[0]->GetDeleted());
  EXPECT_EQ(IntColumn(*rows[0], "RES_ID"), 4);
}

TEST_F(InternalTableTest, InvalidatingChangeCountsMakesRowsStale) {
  auto rows = Fetch({1, 2}, -1);
  rows[1]->SetChangeCount(0);
  table.InvalidateCacheChangeCounts();
  EXPECT_EQ(rows[0]->GetChangeCount(), 6);
  EXPECT_EQ(rows[1]->GetChangeCount(), 0);
  table.CacheInvalidateID(1);
  EXPECT_FALSE(table.Cache()->Get(1));
  EXPECT_EQ(rows[0]->ReferenceCount(), 1);  // only ours is left
}

TEST_F(InternalTableTest, CommitCountsChangesAndTracksThem) {
  table.SetConnectionIDs(42, 0, 0);
  auto row = Fetch({1}, -1)[0];
  struct Case {
    int32_t before, after;
  } cases[] = {{7, 8}, {9998, 0}, {InsertChangeCount, 2}};
  for (const Case& c : cases) {
    row->SetChangeCount(c.before);
    TTableChangesList changes;
    row->AddToChangeList(changes);
    table.CommitTableChangeList(changes);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(row->GetChangeCount(), c.after) << c.before;
    EXPECT_EQ(IntColumn(*row, "RES_CHANGE_COUNT"), c.after) << c.before;
    EXPECT_EQ(IntColumn(*row, "RES_CHANGE_USR_ID"), 42);
    // A date column holds the day number, 0001-01-01 being 1.
    EXPECT_NEAR(IntColumn(*row, "RES_CHANGE_DATE"), DateTimeToDateDays(core::LocalNow()), 1);
  }
}

TEST_F(InternalTableTest, CommittedAppendIsMarkedInsertedAndCarriesItsID) {
  TTableChangesList changes;
  auto row = table.InsertTableRecordForChange(changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->ChangeType, TC_Append);
  row->ID = 51;
  ASSERT_TRUE(table.SendTableChanges(changes));
  table.CommitTableChangeList(changes);
  EXPECT_EQ(row->StoredChangeCount(), InsertChangeCount);
  EXPECT_EQ(row->GetChangeCount(), 1);
  EXPECT_EQ(IntColumn(*row, "RES_ID"), 51);
  EXPECT_EQ(IntColumn(*row, "RES_CHANGE_COUNT"), 1);
}

// A list of several changes commits each row with its own ID and tracking
// values, whatever the rows before it wrote, in one commit and the next.
TEST_F(InternalTableTest, EachRowOfACommittedListGetsItsOwnIDAndTracking) {
  auto stored = Fetch({1}, -1)[0];
  for (const int32_t user : {42, 43}) {
    table.SetConnectionIDs(user, 0, 0);
    stored->SetChangeCount(7);
    TTableChangesList changes;
    std::vector<TRecordRef<TTableRecord>> appended;
    for (int32_t id = 0; id < 8; ++id) {
      appended.push_back(table.InsertTableRecordForChange(changes));
      appended.back()->ID = 100 * user + id;
    }
    stored->AddToChangeList(changes);
    ASSERT_TRUE(table.SendTableChanges(changes));
    table.CommitTableChangeList(changes);
    for (int32_t id = 0; id < 8; ++id) {
      TTableRecord& row = *appended[static_cast<size_t>(id)];
      EXPECT_EQ(IntColumn(row, "RES_ID"), 100 * user + id);
      EXPECT_EQ(IntColumn(row, "RES_CHANGE_COUNT"), 1);
      EXPECT_EQ(IntColumn(row, "RES_CHANGE_USR_ID"), user);
    }
    EXPECT_EQ(IntColumn(*stored, "RES_ID"), 1);
    EXPECT_EQ(IntColumn(*stored, "RES_CHANGE_COUNT"), 8);
    EXPECT_EQ(IntColumn(*stored, "RES_CHANGE_USR_ID"), user);
  }
}

// Every tracking column the table has is written at each commit, found by
// name in any case; one of a type that holds no such value (a blob) is left
// as it was, and the others still written. A table without one writes the
// rest.
TEST(InternalTableTracking, EachCommitWritesTheTrackingColumnsTheTableHas) {
  test::SettingsGuard settings;
  TTableInfo job;
  job.SetTableName("JOB");
  job.SetIDFieldName("JOB_ID");
  job.SetHasID(true);
  job.SetHasChangeCount(true);
  test::AddStoredColumn(job, "JOB_ID", core::ftInteger, 4);
  test::AddStoredColumn(job, "job_change_count", core::ftInteger, 4);
  test::AddStoredColumn(job, "JOB_CHANGE_USR_ID", core::ftSmallint, 2);
  test::AddStoredColumn(job, "JOB_CHANGE_DATE", core::ftBlob, 0);
  test::AddStoredColumn(job, "Job_Change_Res_Id", core::ftInteger, 4);
  test::AddStoredColumn(job, "JOB_CHANGE_ORIGINATOR", core::ftString, 10);
  test::TFakeServerTable table{job};
  table.Open();
  table.SetConnectionIDs(42, 7, 9);
  // The column's buffer as the row reads it; empty for a null column.
  auto bytes = [&](TTableRecord& row, const char* name) {
    std::vector<uint8_t> out(64);
    if (!row.GetFieldData(job.GetFieldInfo(name)->FieldNumber(), out.data(), hd_Now, 0))
      out.clear();
    return out;
  };
  auto integer = [&](TTableRecord& row, const char* name) {
    const std::vector<uint8_t> b = bytes(row, name);
    int32_t value = -1;
    if (!b.empty()) std::memcpy(&value, b.data(), 4);
    return job.GetFieldInfo(name)->FieldType() == core::ftSmallint ? value & 0xFFFF : value;
  };
  TTableChangesList changes;
  auto row = table.InsertTableRecordForChange(changes);
  row->ID = 51;
  ASSERT_TRUE(table.SendTableChanges(changes));
  table.CommitTableChangeList(changes);
  EXPECT_EQ(integer(*row, "JOB_ID"), 51);
  EXPECT_EQ(integer(*row, "JOB_CHANGE_COUNT"), 1);
  EXPECT_EQ(integer(*row, "JOB_CHANGE_USR_ID"), 42);
  EXPECT_EQ(integer(*row, "JOB_CHANGE_RES_ID"), 7);
  EXPECT_TRUE(bytes(*row, "JOB_CHANGE_DATE").empty());
  const std::vector<uint8_t> originator = bytes(*row, "JOB_CHANGE_ORIGINATOR");
  ASSERT_FALSE(originator.empty());
  EXPECT_STREQ(reinterpret_cast<const char*>(originator.data()), "9");
  // A second commit of the row, by another user, finds the same columns.
  table.SetConnectionIDs(43, 8, 10);
  row->AddToChangeList(changes);
  table.CommitTableChangeList(changes);
  EXPECT_EQ(integer(*row, "JOB_CHANGE_COUNT"), 2);
  EXPECT_EQ(integer(*row, "JOB_CHANGE_USR_ID"), 43);
  EXPECT_EQ(integer(*row, "JOB_CHANGE_RES_ID"), 8);
  EXPECT_TRUE(bytes(*row, "JOB_CHANGE_DATE").empty());
}

TEST_F(InternalTableTest, UndoRestoresTheBackupAndTheDeletedFlag) {
  auto rows = Fetch({1, 2}, -1);
  const TRecordBlock before = rows[0]->Data.ToBlock();
  TTableChangesList changes;
  rows[0]->AddToChangeList(changes);
  char text[21] = "edited";
  rows[0]->SetFieldData(1, text, -1);
  changes.push_back(std::make_unique<TTableChange>(rows[1], TC_Delete));
  rows[1]->SetDeleted(true);
  table.Accept = false;
  ASSERT_FALSE(table.SendTableChanges(changes));
  table.UndoTableChanges(changes);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(rows[0]->Data, before);
  EXPECT_FALSE(rows[1]->GetDeleted());
}

// A row made for an append holds its null columns exactly as a row given
// NewRecordBlock's bytes holds them (the same bytes, in the same form: in
// its room, shaped or on the heap), under either offset width and for
// tables narrow and wide.
TEST(InternalTableNewRow, ANewRowHoldsItsNullColumnsAsTheBlockOfNullsIsHeld) {
  struct Case {
    int32_t columns;
    int32_t version;
  } cases[] = {{0, 129}, {1, 129}, {5, 129}, {40, 129}, {300, 129}, {5, 42}, {40, 42}};
  for (const Case& c : cases) {
    test::SettingsGuard settings;
    test_support::StructureVersionGuard version(c.version);
    TTableInfo wide;
    wide.SetTableName("WID");
    for (int32_t i = 0; i < c.columns; ++i)
      test::AddStoredColumn(wide, "WID_C" + std::to_string(i), core::ftInteger, 4);
    test::TFakeServerTable table{wide};
    table.Open();
    TTableChangesList changes;
    TRecordRef<TTableRecord> made = table.InsertTableRecordForChange(changes);
    TRecordRef<TTableRecord> given = table.CreateTableRecord(0, false);
    given->Data = NewRecordBlock(c.columns);
    const std::string label = std::to_string(c.columns) + " columns, version " +
                              std::to_string(c.version);
    EXPECT_EQ(made->Data, given->Data) << label;
    // The rooms of two rows may differ in size; the form the block takes
    // in them may not.
    EXPECT_EQ(made->Data.InRoom(), given->Data.InRoom()) << label;
    EXPECT_EQ(made->Data.Spilled(), given->Data.Spilled()) << label;
    EXPECT_EQ(made->Data.Narrowed(), given->Data.Narrowed()) << label;
    EXPECT_EQ(made->Data.Shape(), given->Data.Shape()) << label;
    EXPECT_EQ(made->Data.ToBlock(), NewRecordBlock(c.columns)) << label;
    // Its change keeps no copy of them, yet gives them as its block before.
    EXPECT_TRUE(changes.at(0)->BackupTableRecordData.empty()) << label;
    EXPECT_EQ(changes.at(0)->BlockBefore().ToBlock(), NewRecordBlock(c.columns)) << label;
  }
}

// A refused batch of an edit, an append and an append the same batch
// deletes: the edited row gets its block back, the deleted new row its null
// columns (not an empty block for the copy it never kept) and is no longer
// deleted, and the plain append is left to its dataset as it stands.
TEST_F(InternalTableTest, UndoOfABatchWithAppendsGivesEachRowItsBlockBefore) {
  auto row = Fetch({1}, -1)[0];
  const TRecordBlock before = row->Data.ToBlock();
  TTableChangesList changes;
  row->AddToChangeList(changes);
  char text[21] = "edited";
  row->SetFieldData(1, text, -1);
  auto appended = table.InsertTableRecordForChange(changes);
  appended->SetFieldData(1, text, -1);
  const TRecordBlock appendedBlock = appended->Data.ToBlock();
  auto dropped = table.InsertTableRecordForChange(changes);
  dropped->SetFieldData(1, text, -1);
  changes.back()->ChangeType = TC_Delete;
  dropped->SetDeleted(true);
  table.Accept = false;
  ASSERT_FALSE(table.SendTableChanges(changes));
  table.UndoTableChanges(changes);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(row->Data.ToBlock(), before);
  EXPECT_EQ(appended->Data.ToBlock(), appendedBlock);
  EXPECT_EQ(dropped->Data.ToBlock(), NewRecordBlock(info.FieldCount()));
  EXPECT_FALSE(dropped->GetDeleted());
  EXPECT_EQ(IntColumn(*dropped, "RES_ID"), -1);
}

TEST_F(InternalTableTest, BoundedTablesHaveTheirOwnCacheSizes) {
  TTableInfo sbk;
  sbk.SetTableName("Sbk");
  sbk.SetHasID(true);
  test::TFakeServerTable bounded{sbk};
  bounded.Open();
  EXPECT_EQ(bounded.CacheArraySize(), RecordLayerSettings().DefaultBoundedCacheSize);
  EXPECT_EQ(bounded.TidyThreshold(), RecordLayerSettings().DefaultBoundedTidyThreshold);
  EXPECT_EQ(table.CacheArraySize(), RecordLayerSettings().DefaultCacheSize);
  EXPECT_EQ(table.CacheRemovalBatch(), 200);
  TRecordLayerSettings s = RecordLayerSettings();
  s.DefaultCacheRemovalBatch = 50;
  SetRecordLayerSettings(s);
  bounded.Open();
  EXPECT_EQ(bounded.CacheRemovalBatch(), 50);
  s.SharedStructure = s.FullySharedCache = true;
  s.SharedCacheSave = s.SharedCacheLoad = false;
  SetRecordLayerSettings(s);
  bounded.Open();
  EXPECT_EQ(bounded.CacheRemovalBatch(), 200) << "a shared cache keeps the fixed batch";
  ReleaseSharedRecordHashes();
  // A table without an ID column has no cache.
  TTableInfo plain;
  test::TFakeServerTable uncached{plain};
  uncached.Open();
  EXPECT_EQ(uncached.Cache(), nullptr);
  TRefreshList refresh;
  EXPECT_EQ(ErrorOf([&] { uncached.GetTableRecord(1, -1, refresh); }), "Table  is not open");
}

TEST_F(InternalTableTest, FullCacheGivesBackTheLeastRecentlyUsedRow) {
  table.Cache()->SetMaxElements(2);
  auto rows = Fetch({1, 2}, -1);
  Fetch({1}, -1);  // 1 is now the most recently used
  Fetch({3}, -1);  // 2 goes
  EXPECT_FALSE(table.Cache()->Get(2));
  EXPECT_TRUE(table.Cache()->Get(1));
  EXPECT_EQ(rows[1]->ReferenceCount(), 1);
}

// A row a fetch makes is counted once for each holder: the answer, the
// refresh list and, when admitted, the cache; it waits for its refresh,
// marked so in the cache as well, and goes when the last holder lets go.
TEST_F(InternalTableTest, ANewRowIsCountedOnceForEachHolder) {
  struct Case {
    int32_t bound;  // 0: unbounded
    bool cached;
  };
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.bound);
    table.DumpCache();
    table.Cache()->SetMaxElements(c.bound);
    // With a bound of one, the first row of a two-row batch fills the cache
    // and the second passes through.
    TRefreshList refresh;
    std::vector<TRecordRef<TTableRecord>> rows;
    std::vector<TRecordFetchFailure> failures;
    table.GetTableRecords(std::vector<int32_t>{1, 2}, {}, refresh, rows, failures);
    ASSERT_TRUE(failures.empty());
    TRecordRef<TTableRecord> row = rows[1];
    rows.clear();
    EXPECT_TRUE(row->GetNeedsRefreshing());
    EXPECT_FALSE(row->GetDeleted());
    EXPECT_EQ(row->InCache(), c.cached);
    EXPECT_EQ(row->ReferenceCount(), c.cached ? 3 : 2);
    table.RefreshRecords(refresh);
    refresh.clear();
    EXPECT_FALSE(row->GetNeedsRefreshing());
    EXPECT_EQ(row->ReferenceCount(), c.cached ? 2 : 1);
    EXPECT_EQ(IntColumn(*row, "RES_ID"), 2);
    table.DumpCache();
    EXPECT_FALSE(row->InCache());
    EXPECT_EQ(row->ReferenceCount(), 1);
    // The last reference frees it; AddressSanitizer reports it if not.
    row.Reset();
  }
}

// A batch of more rows than the bounded cache holds caches new rows, its
// first ones, only while the cache has room, and hands the rest over
// uncached but filled; the rows of an earlier small read stay cached. A
// batch that fits is cached whole, as ever.
TEST_F(InternalTableTest, ABatchLargerThanTheBoundKeepsEarlierRowsWarm) {
  for (int32_t id = 1; id <= 30; ++id) table.ServerRows[id] = {Block(id, "row"), 7};
  table.Cache()->SetMaxElements(10);
  Fetch({1, 2, 3}, -1);  // a small read

  std::vector<int32_t> big;
  for (int32_t id = 30; id >= 4; --id) big.push_back(id);
  TRefreshList refresh;
  std::vector<TRecordRef<TTableRecord>> rows;
  std::vector<TRecordFetchFailure> failures;
  table.GetTableRecords(big, {}, refresh, rows, failures);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(refresh.size(), big.size()) << "every row is filled, cached or not";
  table.RefreshRecords(refresh);
  refresh.clear();  // as the driver's refresh leaves it
  for (size_t i = 0; i < big.size(); ++i) {
    ASSERT_TRUE(rows[i]) << big[i];
    EXPECT_EQ(IntColumn(*rows[i], "RES_ID"), big[i]);
    EXPECT_FALSE(rows[i]->GetNeedsRefreshing());
  }
  EXPECT_EQ(table.Cache()->Count(), 10);
  for (int32_t id : {1, 2, 3, 30, 24}) EXPECT_TRUE(table.Cache()->Get(id)) << id;
  for (int32_t id : {23, 4}) EXPECT_FALSE(table.Cache()->Get(id)) << id;
  // An uncached row is the caller's alone.
  EXPECT_EQ(rows.back()->ReferenceCount(), 1);

  // Asked again, the cached ones answer from the cache and the rest
  // travel; the full cache gives no row up to them.
  TRefreshList again;
  table.GetTableRecords(big, {}, again, rows, failures);
  EXPECT_EQ(again.size(), big.size() - 7);
  table.RefreshRecords(again);
  for (int32_t id : {1, 2, 3}) EXPECT_TRUE(table.Cache()->Get(id)) << id;

  // A batch within the bound is cached whole, the oldest rows making room.
  std::vector<int32_t> fits = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  TRefreshList small;
  table.GetTableRecords(fits, {}, small, rows, failures);
  table.RefreshRecords(small);
  EXPECT_EQ(table.Cache()->Count(), 10);
  for (int32_t id : fits) EXPECT_TRUE(table.Cache()->Get(id)) << id;
  EXPECT_FALSE(table.Cache()->Get(1));
}

// A result read in batches that each fit the bound but together outgrow
// it is cached while it fits and then only into room the cache has, so it
// streams through: read again, its first rows answer from the cache instead
// of each batch pushing out the one before (which found no row cached).
TEST_F(InternalTableTest, AResultLargerThanTheBoundInSmallBatchesKeepsItsFirstRows) {
  for (int32_t id = 1; id <= 40; ++id) table.ServerRows[id] = {Block(id, "row"), 7};
  table.Cache()->SetMaxElements(10);
  for (int pass = 0; pass < 2; ++pass) {
    size_t earlier = 0;
    size_t travelled = 0;
    for (int32_t first = 1; first <= 40; first += 4) {
      std::vector<int32_t> ids;
      for (int32_t id = first; id < first + 4; ++id) ids.push_back(id);
      TRefreshList refresh;
      std::vector<TRecordRef<TTableRecord>> rows;
      std::vector<TRecordFetchFailure> failures;
      table.GetTableRecords(ids, {}, refresh, rows, failures, earlier);
      earlier += ids.size();
      travelled += refresh.size();
      table.RefreshRecords(refresh);
      EXPECT_TRUE(failures.empty());
      for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(rows[i]) << ids[i];
        EXPECT_EQ(IntColumn(*rows[i], "RES_ID"), ids[i]) << "pass " << pass;
      }
    }
    // The first pass caches rows 1 to 8 (the result fits so far), 9 and 10
    // take the room left and 11 to 40 pass uncached; the second finds 1 to 10.
    EXPECT_EQ(travelled, pass == 0 ? 40u : 30u) << "pass " << pass;
    EXPECT_EQ(table.Cache()->Count(), 10) << "pass " << pass;
    for (int32_t id = 1; id <= 10; ++id) EXPECT_TRUE(table.Cache()->Get(id)) << id;
  }
}

// Results of one row fewer than the bound, the bound, and one more, read
// in batches of one row, of the bound and larger than the result: each
// pass keeps the result's first rows up to the bound, and a second pass
// fetches only the rows past it, whatever the batches.
TEST_F(InternalTableTest, ResultsAroundTheBoundKeepTheirFirstRowsWhateverTheBatches) {
  constexpr int32_t kBound = 8;
  for (int32_t id = 1; id <= kBound + 1; ++id) table.ServerRows[id] = {Block(id, "row"), 7};
  for (const int32_t total : {kBound - 1, kBound, kBound + 1}) {
    for (const int32_t batch : {1, kBound, kBound + 3}) {
      SCOPED_TRACE(testing::Message() << total << " rows in batches of " << batch);
      table.DumpCache();
      table.Cache()->SetMaxElements(kBound);
      for (int pass = 0; pass < 2; ++pass) {
        size_t earlier = 0;
        size_t travelled = 0;
        for (int32_t first = 1; first <= total; first += batch) {
          std::vector<int32_t> ids;
          for (int32_t id = first; id < std::min(first + batch, total + 1); ++id) ids.push_back(id);
          TRefreshList refresh;
          std::vector<TRecordRef<TTableRecord>> rows;
          std::vector<TRecordFetchFailure> failures;
          table.GetTableRecords(ids, {}, refresh, rows, failures, earlier);
          earlier += ids.size();
          travelled += refresh.size();
          table.RefreshRecords(refresh);
          EXPECT_TRUE(failures.empty());
          for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_TRUE(rows[i]) << ids[i];
            EXPECT_EQ(IntColumn(*rows[i], "RES_ID"), ids[i]) << "pass " << pass;
          }
        }
        const int32_t kept = std::min(total, kBound);
        EXPECT_EQ(travelled, static_cast<size_t>(pass == 0 ? total : total - kept))
            << "pass " << pass;
        EXPECT_EQ(table.Cache()->Count(), kept) << "pass " << pass;
        for (int32_t id = 1; id <= kept; ++id) EXPECT_TRUE(table.Cache()->Get(id)) << id;
      }
    }
  }
}

// Rows a fetch past the bound does not cache share slabs of memory: a row
// kept by its caller outlives the others of its slab and the fetch, and
// rows fetched again after the rest were given back (their memory free for
// new rows) read the server's values as they are then, deleted rows
// deleted, with nothing left over from the rows before them.
TEST_F(InternalTableTest, UncachedRowsOutliveTheirFetchAndLeaveNothingToTheRowsAfterThem) {
  constexpr int32_t kRows = 1500;  // several slabs' worth
  constexpr int32_t kBound = 10;
  for (int32_t id = 1; id <= kRows; ++id) table.ServerRows[id] = {Block(id, "first"), 7};
  table.Cache()->SetMaxElements(kBound);
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= kRows; ++id) ids.push_back(id);
  // As a query's rows come: each ID with its stored change count.
  auto fetch = [&](std::vector<TRecordRef<TTableRecord>>& rows, int32_t changeCount) {
    const std::vector<int32_t> counts(ids.size(), changeCount);
    TRefreshList refresh;
    std::vector<TRecordFetchFailure> failures;
    table.GetTableRecords(ids, counts, refresh, rows, failures);
    EXPECT_TRUE(failures.empty());
    table.RefreshRecords(refresh);
  };
  auto name = [&](TTableRecord& row) {
    char text[21] = {};
    row.GetFieldData(info.GetFieldInfo("RES_NAME")->FieldNumber(), text, hd_Now, 0);
    return std::string(text);
  };

  std::vector<TRecordRef<TTableRecord>> rows;
  fetch(rows, 7);
  // One row of each few kept past the fetch, the rest given back.
  std::vector<TRecordRef<TTableRecord>> kept;
  for (int32_t id = kBound + 1; id <= kRows; id += 97) kept.push_back(rows[id - 1]);
  rows.clear();
  for (const auto& row : kept) {
    EXPECT_FALSE(row->InCache()) << row->ID;
    EXPECT_EQ(row->ReferenceCount(), 1) << row->ID;
  }

  for (int32_t id = 1; id <= kRows; ++id) table.ServerRows[id] = {Block(id, "second"), 8};
  for (int32_t id : {5, 400, 1499}) table.ServerRows.erase(id);
  for (int pass = 0; pass < 2; ++pass) {
    fetch(rows, 8);
    for (int32_t id = 1; id <= kRows; ++id) {
      TTableRecord& row = *rows[id - 1];
      const bool gone = id == 5 || id == 400 || id == 1499;
      ASSERT_EQ(row.GetDeleted(), gone) << id;
      if (gone) continue;
      ASSERT_EQ(IntColumn(row, "RES_ID"), id);
      ASSERT_EQ(name(row), "second") << id;
      ASSERT_EQ(row.GetChangeCount(), 8) << id;
    }
    rows.clear();
    EXPECT_EQ(table.Cache()->Count(), kBound);
    for (int32_t id = 1; id <= kBound; ++id) EXPECT_TRUE(table.Cache()->Get(id)) << id;
  }
  // The kept rows are their fetch's: nothing refreshed them since.
  for (const auto& row : kept) {
    EXPECT_EQ(IntColumn(*row, "RES_ID"), row->ID);
    EXPECT_EQ(name(*row), "first") << row->ID;
    EXPECT_EQ(row->GetChangeCount(), 7) << row->ID;
  }
}

// Uncached rows of a table that closes while they live (a session closing
// with a large result still held): they read as fetched, their slabs, given
// back only with their last rows, are not handed to the next table's fetch
// while they live, and the rows that table fetches into the slabs the
// closed table's other rows left read its own values (a slab given back
// early would show the address checker a freed or poisoned row, or the
// kept rows another table's bytes).
TEST_F(InternalTableTest, UncachedRowsOutliveTheirTableAndTheNextTableFillsTheSlabsTheyLeft) {
  constexpr int32_t kRows = 1500;
  constexpr int32_t kBound = 10;
  auto name = [&](TTableRecord& row) {
    char text[21] = {};
    GetFieldData(row.Data, BlockFieldOf(*info.GetFieldInfo("RES_NAME")), text, hd_Now, 0);
    return std::string(text);
  };
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= kRows; ++id) ids.push_back(id);
  auto fetch = [&](test::TFakeServerTable& from, const char* text, int32_t changeCount) {
    for (int32_t id : ids) from.ServerRows[id] = {Block(id, text), changeCount};
    from.Cache()->SetMaxElements(kBound);
    const std::vector<int32_t> counts(ids.size(), changeCount);
    TRefreshList refresh;
    std::vector<TRecordRef<TTableRecord>> rows;
    std::vector<TRecordFetchFailure> failures;
    from.GetTableRecords(ids, counts, refresh, rows, failures);
    EXPECT_TRUE(failures.empty());
    from.RefreshRecords(refresh);
    return rows;
  };

  std::vector<TRecordRef<TTableRecord>> kept;
  {
    auto closing = std::make_unique<test::TFakeServerTable>(info);
    closing->Open();
    std::vector<TRecordRef<TTableRecord>> rows = fetch(*closing, "closed", 3);
    // Every third uncached row kept, so each slab keeps some.
    for (int32_t id = kBound + 1; id <= kRows; id += 3) kept.push_back(rows[id - 1]);
    rows.clear();
    closing->DumpCache();
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<TRecordRef<TTableRecord>> rows = fetch(table, "open", 9);
    for (int32_t id = 1; id <= kRows; ++id) {
      TTableRecord& row = *rows[id - 1];
      ASSERT_EQ(row.ID, id);
      ASSERT_EQ(name(row), "open") << id;
      ASSERT_EQ(row.GetChangeCount(), 9) << id;
    }
    for (const auto& row : kept) {
      ASSERT_FALSE(row->InCache()) << row->ID;
      ASSERT_EQ(name(*row), "closed") << row->ID;
      ASSERT_EQ(row->GetChangeCount(), 3) << row->ID;
    }
    // The second pass fills the slabs half the kept rows leave.
    if (pass == 0) {
      for (size_t i = 0; i < kept.size(); i += 2) kept[i] = TRecordRef<TTableRecord>();
      std::erase_if(kept, [](const auto& row) { return !row; });
    }
  }
}

TEST_F(InternalTableTest, PrivateCacheFileKeepsRowsWithinTheCacheSize) {
  Fetch({1, 2, 3}, -1);
  auto empty = table.CreateTableRecord(9, true);  // every column null
  table.Cache()->Add(empty);
  core::TMemoryStream file;
  table.SaveCache(file);

  test::TFakeServerTable next{info};
  next.Open();
  core::TMemoryStream in(file.Bytes());
  next.LoadCache(in);
  EXPECT_EQ(next.Cache()->Count(), 3);  // the empty row is skipped
  EXPECT_FALSE(next.Cache()->Get(9));

  TRecordLayerSettings s = RecordLayerSettings();
  s.DefaultCacheSize = 2;
  SetRecordLayerSettings(s);
  test::TFakeServerTable small{info};
  small.Open();
  core::TMemoryStream again(file.Bytes());
  small.LoadCache(again);
  EXPECT_EQ(small.Cache()->Count(), 2);
}

// A cache's rows written to a cache file and read back, whether the cache
// keeps each row's address packed in its slot, every row aside, or some
// each way: the same bytes each way, the rows coming back with the file's
// first row the most recently used (so a second round restores the first
// file's bytes), and each row given back whole when the cache is cleared.
TEST_F(InternalTableTest, ACacheFileReadsBackToTheSameBytesWhereverTheCacheKeepsItsRows) {
  constexpr int32_t kRows = 40;
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= kRows; ++i) {
    const int32_t id = i * 7 % (kRows + 1);  // not in ID order
    ids.push_back(id);
    table.ServerRows[id] = {Block(id, id % 3 ? "row" : "a longer name"), 7};
  }
  const std::vector<TRecordRef<TTableRecord>> rows = Fetch(ids, -1);
  table.DumpCache();
  const uintptr_t middle = reinterpret_cast<uintptr_t>(rows[kRows / 2].Get()) + 1;
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  for (const uintptr_t packedAddressEnd : {UINTPTR_MAX, uintptr_t{0}, middle}) {
    SCOPED_TRACE(packedAddressEnd);
    TTableRecordHash cache(packedAddressEnd);
    cache.fFCV = 99;
    for (const auto& row : rows) cache.Add(row);
    std::vector<uint8_t> file = Saved(cache);
    if (first.empty()) first = file;
    EXPECT_EQ(file, first);
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      TTableRecordHash loaded(packedAddressEnd);
      loaded.fFCV = 99;
      core::TMemoryStream in(file);
      loaded.LoadCache(in, &table);
      std::vector<int32_t> order;
      for (const auto& row : loaded.Rows()) order.push_back(row->ID);
      EXPECT_EQ(order, round == 1 ? std::vector<int32_t>(ids.rbegin(), ids.rend()) : ids);
      file = Saved(loaded);
      if (round == 1 && second.empty()) second = file;
      EXPECT_EQ(file, round == 1 ? second : first);
    }
    cache.Clear();
    for (const auto& row : rows) EXPECT_EQ(row->ReferenceCount(), 1) << row->ID;
  }
}

// Rows read after the table's first blocks hold only their column bytes
// when their block has the offset table most of the table's rows have (a
// name of the usual length beside the fixed-size and null columns); a
// longer name keeps its table. Either way the values, an edit that changes
// the name's length and back, and the cache file written and read twice
// are those of blocks that keep their tables.
TEST_F(InternalTableTest, RowsOfTheUsualShapeHoldTheirColumnsAlone) {
  constexpr int32_t kRows = 40;
  std::map<int32_t, TRecordBlock> blocks;
  for (int32_t id = 1; id <= kRows; ++id) blocks[id] = Block(id, id % 10 ? "row" : "a longer name");
  auto read = [&](int32_t id) {
    TRecordRef<TTableRecord> row = table.CreateTableRecord(id, false);
    core::TMemoryStream wire(blocks[id]);
    EXPECT_TRUE(row->ReadBlock(wire, 4));
    return row;
  };
  for (int32_t id = 1; id <= kRows; ++id) read(id);
  // Made with room now that the table has read its rows.
  std::vector<TRecordRef<TTableRecord>> rows;
  for (int32_t id = 1; id <= kRows; ++id) rows.push_back(read(id));
  ASSERT_NE(table.RowShape(), 0);
  for (const auto& row : rows) {
    const bool usual = row->ID % 10 != 0;
    EXPECT_EQ(row->Data.Shape(), usual ? table.RowShape() : 0) << row->ID;
    EXPECT_TRUE(row->Data.InRoom() || !usual) << row->ID;
    EXPECT_EQ(row->Data, blocks[row->ID]) << row->ID;
    EXPECT_EQ(IntColumn(*row, "RES_ID"), row->ID);
    char name[21] = {};
    ASSERT_TRUE(row->GetFieldData(1, name, hd_Now, 0));
    EXPECT_STREQ(name, usual ? "row" : "a longer name");
    EXPECT_EQ(row->GetFieldDataSize(1), usual ? 4 : 14);
    table.Cache()->Add(row);
  }

  TTableRecord& edited = *rows[0];
  char longer[21] = "a name grown longer";
  edited.SetFieldData(1, longer, -1);
  EXPECT_EQ(edited.Data.Shape(), 0);
  EXPECT_EQ(edited.Data, Block(1, longer));
  char back[21] = "new";
  edited.SetFieldData(1, back, -1);
  EXPECT_TRUE(edited.Data.InRoom());
  EXPECT_EQ(edited.Data, Block(1, back));
  blocks[1] = Block(1, back);

  // Rows whose names each differ in length from the one before give the
  // table no other shape, however many are read.
  const uint16_t usual = table.RowShape();
  for (int32_t i = 0; i < 100; ++i) {
    TRecordRef<TTableRecord> row = table.CreateTableRecord(100 + i, false);
    core::TMemoryStream wire(Block(100 + i, std::string(4 + i % 15, 'n').c_str()));
    ASSERT_TRUE(row->ReadBlock(wire, 4));
  }
  EXPECT_EQ(table.RowShape(), usual);

  core::TMemoryStream file;
  table.SaveCache(file);
  std::vector<uint8_t> again;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    test::TFakeServerTable next{info};
    next.Open();
    core::TMemoryStream in(round == 1 ? file.Bytes() : again);
    next.LoadCache(in);
    ASSERT_EQ(next.Cache()->Count(), kRows);
    // Rows read once the table has a shape and room hold their columns
    // alone (which shape it takes depends on the order the file gives).
    int shaped = 0;
    for (const auto& row : next.Cache()->Rows()) {
      EXPECT_EQ(row->Data, blocks[row->ID]) << row->ID;
      if (row->Data.Shape() != 0) ++shaped;
    }
    EXPECT_GT(shaped, 0);
    core::TMemoryStream saved;
    next.SaveCache(saved);
    if (round == 1)
      again = saved.Bytes();
    else
      EXPECT_EQ(saved.Bytes(), file.Bytes());
  }
}

TEST_F(InternalTableTest, HashValueIsItsOwnSequence) {
  table.HashArraySize = 97;
  std::srand(12345);
  const int expected = std::rand();
  std::srand(12345);
  std::set<int32_t> seen;
  for (int32_t v = 0; v < 50; ++v) {
    const int32_t h = table.HashValue(v);
    EXPECT_GE(h, 0);
    EXPECT_LT(h, 97);
    EXPECT_EQ(table.HashValue(v), h);
    seen.insert(h);
  }
  EXPECT_GT(seen.size(), 20u);
  EXPECT_EQ(std::rand(), expected);  // the process-wide generator was not touched
}

TEST_F(InternalTableTest, FindsACachedRowByAColumnsValue) {
  table.ServerRows[4] = {Block(4, "Row"), 7};
  Fetch({1, 2, 4}, -1);
  Fetch({1}, -1);  // 2 is now the least recently used
  table.ServerRows[2].first = Block(2, "row");
  struct Case {
    const char* what;
    const char* column;
    core::Variant value;
    int32_t id;  // 0: none
  } cases[] = {
      {"text, least recently used first", "RES_NAME", core::Variant(std::string("row")), 2},
      {"text is compared exactly", "RES_NAME", core::Variant(std::string("Row")), 4},
      {"a prefix is not the value", "RES_NAME", core::Variant(std::string("ro")), 0},
      {"integer", "RES_ID", core::Variant(4), 4},
      {"integer given as text", "RES_ID", core::Variant(std::string("1")), 1},
      {"no such value", "RES_ID", core::Variant(9), 0},
  };
  for (const Case& c : cases) {
    TTableFieldInfo* field = nullptr;
    const int32_t number = table.GetFieldNumber(c.column, field);
    ASSERT_NE(field, nullptr) << c.what;
    auto row = table.GetTableRecordForField(number, c.value, true);
    EXPECT_EQ(row ? row->ID : 0, c.id) << c.what;
  }
  EXPECT_EQ(
      ErrorOf([&] { table.GetTableRecordForField(1, core::Variant(std::string(21, 'x')), true); }),
      "Data size to large to compare");
  EXPECT_FALSE(table.GetTableRecordForField(1, core::Variant(std::string(20, 'x')), true));
}

TEST_F(InternalTableTest, ColumnsAreNumberedByNameInAnyCase) {
  TTableFieldInfo* field = nullptr;
  EXPECT_EQ(table.GetFieldNumber("res_name", field), 1);
  EXPECT_EQ(field, info.GetFieldInfo("RES_NAME"));
  EXPECT_EQ(table.GetFieldNumber("RES_NOPE", field), -1);
  EXPECT_EQ(field, nullptr);
  test::TFakeServerTable another{info};
  EXPECT_GT(another.Num(), table.Num());
}

// Rows are made with room for the blocks the table's rows hold: one row
// with a large name among many with short ones must not give every row
// made after it room for its block (the room is allocated whether used or
// not), while a table whose rows all hold large blocks keeps them in room.
TEST_F(InternalTableTest, RowsAreMadeWithRoomForTheUsualBlockNotTheLastOne) {
  auto readInto = [&](int32_t id, const TRecordBlock& block) {
    TRecordRef<TTableRecord> row = table.CreateTableRecord(id, false);
    core::TMemoryStream wire(block);
    EXPECT_TRUE(row->ReadBlock(wire, 4));
    return row;
  };
  TRecordBlock shortName = Block(1, "ab");
  TRecordBlock longName = Block(2, "a long name");
  const std::vector<uint8_t> text(3000, 'x');
  WriteFieldData(longName, BlockFieldOf(*info.GetFieldInfo("RES_NAME")), text.data(), 3000);
  for (int32_t id = 1; id <= 50; ++id) readInto(id, shortName);
  readInto(51, longName);
  // The next row's allocation is sized as the short rows'.
  TRecordRef<TTableRecord> next = table.CreateTableRecord(52, false);
  next->Data = longName;
  EXPECT_FALSE(next->Data.InRoom());
  next->Data = shortName;
  EXPECT_TRUE(next->Data.InRoom());

  // Rows that all hold the large block get room for it.
  for (int32_t id = 60; id <= 110; ++id) readInto(id, longName);
  TRecordRef<TTableRecord> large = table.CreateTableRecord(111, false);
  large->Data = longName;
  EXPECT_TRUE(large->Data.InRoom());
}

// A table whose rows all read blocks of one size makes its next row with
// room that holds such a block, at every size up to the largest room, for
// blocks narrowed (4-byte entries) and held as they are (2-byte entries);
// an edit that moves the block to the heap, undone from a copy, leaves it
// whole.
TEST(InternalTableRoom, RowsReadingOneSizeGetRoomForItAtEverySize) {
  for (const int width : {4, 2}) {
    SCOPED_TRACE(width);
    TTableInfo info;
    info.SetTableName("RES");
    info.SetIDFieldName("RES_ID");
    info.SetHasID(true);
    test::AddStoredColumn(info, "RES_ID", core::ftInteger, 4);
    test::AddStoredColumn(info, "RES_PICTURE", core::ftBlob, 0);
    test::TFakeServerTable table{info};
    table.Open();
    const TBlockField picture{1, core::ftBlob, 0, false};
    int32_t id = 1;
    for (size_t length = 0; length < 4200; length += length < 64 ? 1 : 7) {
      TRecordBlock block = NewRecordBlock(2, width);
      WriteFieldData(block, {0, core::ftInteger, 4, false}, &id, -1, width, 129);
      const std::vector<uint8_t> bytes(length, 9);
      WriteFieldData(block, picture, length ? bytes.data() : nullptr, static_cast<int32_t>(length),
                     width, 129);
      std::vector<TRecordRef<TTableRecord>> rows;
      for (int i = 0; i <= 30; ++i) {
        rows.push_back(table.CreateTableRecord(id++, false));
        core::TMemoryStream wire(block);
        ASSERT_TRUE(rows.back()->ReadBlock(wire, width));
      }
      TTableRecord& last = *rows.back();
      ASSERT_EQ(last.Data.ToBlock(), block) << length;
      const size_t room = last.Data.RoomBytes();
      if (room >= TRowBlock::kRoomInWord + 8 && room <= TRowBlock::kMostRoom) {
        EXPECT_TRUE(last.Data.InRoom()) << "block " << block.size() << ", room " << room;
      }
      const bool inRoom = last.Data.InRoom();
      TRowBlock backup = last.Data;
      const int32_t large = width == 4 ? 70000 : 30000;
      const std::vector<uint8_t> grown(static_cast<size_t>(large), 1);
      WriteFieldData(last.Data, picture, grown.data(), large, width, 129);
      EXPECT_FALSE(last.Data.InRoom());
      last.Data = std::move(backup);
      EXPECT_EQ(last.Data.ToBlock(), block) << length;
      EXPECT_EQ(last.Data.InRoom(), inRoom) << length;
    }
  }
}

}  // namespace
}  // namespace kov::schema
