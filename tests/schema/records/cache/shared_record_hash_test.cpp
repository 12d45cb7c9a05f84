#include "schema/records/cache/shared_record_hash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "records/record_test_support.h"
#include "schema/records/cache/cache_file.h"
#include "schema/records/current_session.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"
#include "support/temp_folder.h"

namespace kov::schema {
namespace {

using test_support::TempFolder;

// Bookings in a cache shared by every session, saved under a test folder.
class SharedRecordHashTest : public ::testing::Test {
 protected:
  SharedRecordHashTest() {
    TRecordLayerSettings s = RecordLayerSettings();
    s.SharedStructure = true;
    s.FullySharedCache = true;
    s.SharedPersistentCacheDir = folder / "KVPCache";
    s.DefaultTidyPercentage = 0;  // save every row
    SetRecordLayerSettings(s);
    Describe(info, 4);
  }
  ~SharedRecordHashTest() override { ReleaseSharedRecordHashes(); }
  static void Describe(TTableInfo& table, uint16_t nameSize, bool withNote = false) {
    table.SetTableName("BKG");
    table.SetHasID(true);
    test::AddStoredColumn(table, "BKG_ID", core::ftInteger, 4);
    test::AddStoredColumn(table, "BKG_NAME", core::ftString, nameSize);
    if (withNote) test::AddStoredColumn(table, "BKG_NOTE", core::ftString, 10);
  }
  // Fetches the IDs through the table so that they enter its cache.
  static void Fetch(test::TFakeServerTable& table, int32_t count) {
    TRefreshList refresh;
    for (int32_t id = 1; id <= count; ++id) {
      TRecordBlock block = NewRecordBlock(2);
      WriteFieldData(block, {0, core::ftInteger, 4, false}, &id, -1);
      table.ServerRows[id] = {block, 1};
      table.GetTableRecord(id, -1, refresh);
    }
    table.RefreshRecords(refresh);
  }
  std::string Base() const { return folder / "KVPCache/BKG"; }

  test::SettingsGuard settings;
  TempFolder folder{"shared_cache"};
  TTableInfo info;
};

TEST_F(SharedRecordHashTest, SessionsShareOneCacheThatOutlivesThem) {
  {
    test::TFakeServerTable first{info}, second{info};
    first.Open();
    second.Open();
    ASSERT_EQ(first.Cache(), second.Cache());
    Fetch(first, 5);
    EXPECT_EQ(second.Cache()->Count(), 5);
  }
  EXPECT_FALSE(std::filesystem::exists(CurrentCacheFile(Base())));  // the registry still holds it
  ReleaseSharedRecordHashes();
  EXPECT_TRUE(std::filesystem::exists(CurrentCacheFile(Base())));
  EXPECT_EQ(std::filesystem::status(folder / "KVPCache").permissions(),
            std::filesystem::perms::owner_all);

  // The next process start loads it; saving again keeps the former file.
  // A loaded row is taken where the server's change count vouches for it;
  // met without a count, it may have changed since and is fetched again.
  {
    test::TFakeServerTable again{info};
    again.Open();
    EXPECT_EQ(again.Cache()->Count(), 5);
    TRefreshList refresh;
    auto row = again.GetTableRecord(3, 1, refresh);
    EXPECT_TRUE(refresh.empty());
    EXPECT_EQ(row->GetTable(), &again);
    TRecordBlock block = NewRecordBlock(2);
    const int32_t four = 4;
    WriteFieldData(block, {0, core::ftInteger, 4, false}, &four, -1);
    again.ServerRows[4] = {block, 2};
    again.GetTableRecord(4, -1, refresh);
    EXPECT_EQ(refresh.size(), 1u);
    again.RefreshRecords(refresh);
    TRefreshList after;
    again.GetTableRecord(4, -1, after);
    EXPECT_TRUE(after.empty()) << "fetched once, the row is this run's own";
  }
  ReleaseSharedRecordHashes();
  EXPECT_TRUE(std::filesystem::exists(PreviousCacheFile(Base())));
  EXPECT_FALSE(std::filesystem::exists(WritingCacheFile(Base())));
}

TEST_F(SharedRecordHashTest, RowsOutliveTheTableObjectThatFetchedThem) {
  test::TFakeServerTable later{info};
  later.Open();
  {
    test::TFakeServerTable first{info};
    first.Open();
    Fetch(first, 2);
    EXPECT_EQ(later.Cache()->Get(1)->GetTable(), &first);
  }
  EXPECT_EQ(later.Cache()->Get(1)->GetTable(), nullptr);
  TRefreshList refresh;
  EXPECT_EQ(later.GetTableRecord(1, -1, refresh)->GetTable(), &later);
  EXPECT_TRUE(refresh.empty());
}

// The session current on the thread answers every table with one of its own.
class OneTableSession : public ICurrentSession {
 public:
  explicit OneTableSession(TInternalTable* table) : table_(table) {}
  TInternalTable* TableAt(int32_t) override { return table_; }
  int32_t UserID() override { return 0; }
  int32_t ResID() override { return 0; }
  int32_t OriginatorID() override { return 0; }

 private:
  TInternalTable* table_;
};

TEST_F(SharedRecordHashTest, RowsLetGoOfTheirTableWhateverSessionIsCurrent) {
  test::TFakeServerTable later{info};
  later.Open();
  OneTableSession session(&later);
  {
    TCurrentSessionScope scope(&session);  // still current as first goes
    test::TFakeServerTable first{info};
    first.Open();
    Fetch(first, 1);
    EXPECT_EQ(later.Cache()->Get(1)->GetTable(), &later);
    EXPECT_EQ(later.Cache()->Get(1)->StoredTable(), &first);
  }
  EXPECT_EQ(later.Cache()->Get(1)->StoredTable(), nullptr);
}

// A table taking over the rows its layout's gone table fetched does so while
// other sessions read those rows without the cache's lock: each reader sees
// the row's structure index and either no table or the new one, never a
// torn or half-set row (the ThreadSanitizer build checks the reads).
TEST_F(SharedRecordHashTest, ATableTakesOverRowsWhileOtherSessionsReadThem) {
  constexpr int32_t kRows = 200;
  test::TFakeServerTable later{info};
  later.Open();
  {
    test::TFakeServerTable first{info};
    first.Open();
    Fetch(first, kRows);
  }
  std::vector<TRecordRef<TTableRecord>> rows;
  for (int32_t id = 1; id <= kRows; ++id) rows.push_back(later.Cache()->Get(id));
  const int32_t index = later.StructureIndex();

  std::atomic<bool> done{false};
  std::atomic<int> reading{0};
  auto read = [&](bool withSession) {
    OneTableSession session(&later);
    TCurrentSessionScope scope(withSession ? &session : nullptr);
    ++reading;
    do {
      for (const auto& row : rows) {
        ASSERT_EQ(row->TableIndex(), index);
        TInternalTable* table = row->GetTable();
        ASSERT_TRUE(table == nullptr || table == &later);
        if (table) {
          ASSERT_EQ(&table->TableInfo(), &info);
        }
      }
    } while (!done.load());
  };
  std::thread withSession(read, true), withoutSession(read, false);
  while (reading.load() < 2) std::this_thread::yield();
  TRefreshList refresh;
  for (int32_t id = 1; id <= kRows; ++id) {
    EXPECT_EQ(later.GetTableRecord(id, -1, refresh), rows[id - 1]);
  }
  done = true;
  withSession.join();
  withoutSession.join();
  EXPECT_TRUE(refresh.empty());
  for (const auto& row : rows) EXPECT_EQ(row->StoredTable(), &later);
}

// A changed layout has a cache of its own in the process (the registration
// key holds the whole layout). Its file is read when the check value, which
// hashes the first half of the layout's bytes, is the same: a column added
// changes it, a later column's size does not.
TEST_F(SharedRecordHashTest, AChangedLayoutGetsItsOwnCache) {
  struct Case {
    const char* what;
    uint16_t nameSize;
    bool withNote;
    int32_t loaded;
  } cases[] = {
      {"a column added", 4, true, 0},
      {"the last column wider", 5, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      test::TFakeServerTable table{info};
      table.Open();
      Fetch(table, 3);
    }
    ReleaseSharedRecordHashes();
    TTableInfo changed;
    Describe(changed, c.nameSize, c.withNote);
    EXPECT_NE(SharedRecordHashKey("BKG", -1, changed.FieldsList()),
              SharedRecordHashKey("BKG", -1, info.FieldsList()));
    {
      test::TFakeServerTable table{changed};
      table.Open();
      EXPECT_EQ(table.Cache()->Count(), c.loaded);
    }
    ReleaseSharedRecordHashes();
    std::filesystem::remove_all(folder / "KVPCache");
  }
}

TEST_F(SharedRecordHashTest, EncipheredCachesAreNeverKeptInClear) {
  EXPECT_EQ(CacheExtension(), ".Q3C");
  {
    test::TFakeServerTable table{info};
    table.Open();
    Fetch(table, 3);
  }
  ReleaseSharedRecordHashes();
  ASSERT_TRUE(std::filesystem::exists(CurrentCacheFile(Base())));
  const auto written = std::filesystem::last_write_time(CurrentCacheFile(Base()));

  TRecordLayerSettings s = RecordLayerSettings();
  s.EncryptCache = true;
  SetRecordLayerSettings(s);
  EXPECT_EQ(CacheExtension(), ".TEC");
  {
    test::TFakeServerTable table{info};
    table.Open();
    EXPECT_EQ(table.Cache()->Count(), 0) << "the clear file is not read";
    Fetch(table, 4);
  }
  ReleaseSharedRecordHashes();
  EXPECT_FALSE(std::filesystem::exists(PreviousCacheFile(Base()))) << "nothing was rotated";
  EXPECT_FALSE(std::filesystem::exists(WritingCacheFile(Base())));
  EXPECT_EQ(std::filesystem::last_write_time(CurrentCacheFile(Base())), written);
}

}  // namespace
}  // namespace kov::schema
