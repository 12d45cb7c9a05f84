#include "schema/records/refresh_list.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "records/record_test_support.h"
#include "schema/tables/table_info.h"

namespace kov::schema {
namespace {

// The list against a std::map of ID to row filled and drained the same way:
// the same entries, walked in ascending ID order, each row held once by
// the list and given back when its entry goes.
class RefreshListTest : public ::testing::Test {
 protected:
  RefreshListTest() { test::AddStoredColumn(info, "ID", core::ftInteger, 4); }

  TRecordRef<TTableRecord> Row(int32_t id) {
    TRecordRef<TTableRecord> row = MakeRecord<TTableRecord>(&table, true);
    row->ID = id;
    return row;
  }

  // The list's walk matches the map's, entry for entry and row for row.
  static void ExpectSame(TRefreshList& list,
                         const std::map<int32_t, TRecordRef<TTableRecord>>& map) {
    ASSERT_EQ(list.size(), map.size());
    ASSERT_EQ(list.empty(), map.empty());
    auto expected = map.begin();
    for (auto& [id, row] : list) {
      ASSERT_EQ(id, expected->first);
      ASSERT_EQ(row.Get(), expected->second.Get()) << id;
      ++expected;
    }
  }

  TTableInfo info;
  test::TFakeServerTable table{info};
};

TEST_F(RefreshListTest, FillsFindsAndDrainsInBatchesAsAMapWould) {
  struct Case {
    const char* name;
    int rows;
    int32_t spread;  // IDs drawn from [-spread / 8, spread)
    size_t batch;    // drained this many at a time from the front
    bool ascending;  // IDs come in order (a read by ID)
  };
  const Case cases[] = {
      {"empty", 0, 10, 4, false},
      {"one", 1, 10, 4, false},
      {"duplicates in a small range", 300, 40, 7, false},
      {"ascending", 2000, 1 << 30, 1023, true},
      {"scattered, past several rehashes", 5000, 1 << 30, 4096, false},
      {"one batch", 777, 1000, 100000, false},
  };
  // Rows added as a fetch adds them (the slot its look-up found handed to
  // AddMissing) or through emplace.
  for (const bool byFetch : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (byFetch ? ", by the fetch's look-up" : ", by emplace"));
      std::mt19937 random(static_cast<uint32_t>(c.rows));
      std::uniform_int_distribution<int32_t> ids(-c.spread / 8, c.spread - 1);
      TRefreshList list;
      std::map<int32_t, TRecordRef<TTableRecord>> map;
      int32_t next = -5;
      for (int i = 0; i < c.rows; ++i) {
        const int32_t id = c.ascending ? next++ : ids(random);
        size_t slot = TRefreshList::kNoSlot;
        auto found = list.find(id, slot);
        ASSERT_EQ(found != list.end(), map.count(id) == 1) << id;
        if (found != list.end()) {
          // A row read again is the one queued.
          EXPECT_EQ(found->second.Get(), map[id].Get());
          EXPECT_FALSE(list.emplace(id, Row(id)).second);
          continue;
        }
        TRecordRef<TTableRecord> row = Row(id);
        if (byFetch) {
          list.AddMissing(id, row, slot);
          ASSERT_NE(list.find(id), list.end()) << id;
          EXPECT_EQ(list.find(id)->second.Get(), row.Get()) << id;
        } else {
          auto [at, added] = list.emplace(id, row);
          ASSERT_TRUE(added);
          EXPECT_EQ(at->first, id);
        }
        EXPECT_EQ(list.count(id), 1u);
        map.emplace(id, std::move(row));
      }
      ExpectSame(list, map);
      // Drained from the front, as the driver fills them; whatever is left
      // still answers look-ups.
      while (!list.empty()) {
        auto end = list.begin();
        for (size_t n = 0; n < c.batch && end != list.end(); ++n) ++end;
        std::vector<TTableRecord*> drained;
        for (auto it = list.begin(); it != end; ++it) drained.push_back(it->second.Get());
        list.erase(list.begin(), end);
        for (TTableRecord* row : drained) {
          // Held by the map alone now.
          EXPECT_EQ(row->ReferenceCount(), 1) << row->ID;
          EXPECT_EQ(list.find(row->ID), list.end()) << row->ID;
          map.erase(row->ID);
        }
        ExpectSame(list, map);
      }
    }
}

TEST_F(RefreshListTest, AnIDDrainedAndQueuedAgainIsFoundAgainInItsPlace) {
  // Queued again through emplace, or as a fetch queues it: the slot its
  // look-up found is the drained entry's, which the new one takes over.
  for (const bool byFetch : {false, true}) {
    SCOPED_TRACE(byFetch ? "by the fetch's look-up" : "by emplace");
    TRefreshList list;
    for (int32_t id : {30, 10, 20}) list.emplace(id, Row(id));
    auto end = list.begin();
    ++end;  // 10
    list.erase(list.begin(), end);
    EXPECT_EQ(list.find(10), list.end());
    EXPECT_EQ(list.count(10), 0u);
    TRecordRef<TTableRecord> again = Row(10);
    if (byFetch) {
      size_t slot = TRefreshList::kNoSlot;
      EXPECT_EQ(list.find(10, slot), list.end());
      list.AddMissing(10, again, slot);
    } else {
      EXPECT_TRUE(list.emplace(10, again).second);
    }
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.find(10)->second.Get(), again.Get());
    std::vector<int32_t> walked;
    for (auto& entry : list) walked.push_back(entry.first);
    EXPECT_EQ(walked, (std::vector<int32_t>{10, 20, 30}));
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(again->ReferenceCount(), 1);
    EXPECT_EQ(list.find(10), list.end());
  }
}

}  // namespace
}  // namespace kov::schema
