#include "schema/records/cache/record_hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "schema/records/id_hash.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;

TRecordRef<TTableRecord> Row(int32_t id) {
  TRecordRef<TTableRecord> row = MakeRecord<TTableRecord>(nullptr, false);
  row->ID = id;
  return row;
}

std::vector<int32_t> IDsOf(const std::vector<TRecordRef<TTableRecord>>& rows) {
  std::vector<int32_t> ids;
  for (const auto& row : rows) ids.push_back(row->ID);
  return ids;
}

// Where a cache's slots hold its rows: packed in the slot, every row kept
// aside (no address packs), and a mix (rows above a row made first kept
// aside, so rows come and go through both forms and move between slots).
struct RowPlacing {
  const char* what;
  uintptr_t packedAddressEnd;
};
std::vector<RowPlacing> RowPlacings(const TRecordRef<TTableRecord>& probe) {
  return {{"packed", UINTPTR_MAX},
          {"aside", 0},
          {"mixed", reinterpret_cast<uintptr_t>(probe.Get()) + 1}};
}

// The cache against a plain model of it (a list in use order, least
// recently used first), through long random runs of adds at either end
// (new rows among them added under a hold that found their ID absent),
// room set aside for rows to come, look-ups, removals and clears, bounded
// and not, over IDs that crowd the table (negative and far apart ones among
// them): every answer, the count, the order and each row's references must
// agree with the model.
TEST(RecordHashTest, MatchesAModelOfItsUseOrderThroughRandomRuns) {
  const TRecordRef<TTableRecord> probe = Row(0);
  for (const RowPlacing& placing : RowPlacings(probe))
    for (const int32_t bound : {0, 1, 7, 150}) {
      SCOPED_TRACE(placing.what);
      SCOPED_TRACE(bound);
      std::mt19937 random(static_cast<uint32_t>(bound) + 11);
      TTableRecordHash cache(placing.packedAddressEnd);
      cache.SetMaxElements(bound);
      std::list<TRecordRef<TTableRecord>> model;
      auto find = [&](int32_t id) {
        return std::find_if(model.begin(), model.end(),
                            [id](const auto& r) { return r->ID == id; });
      };
      std::uniform_int_distribution<int> op(0, 99);
      std::uniform_int_distribution<int32_t> pick(-40, 400);
      for (int step = 0; step < 20000; ++step) {
        int32_t id = pick(random);
        if (id > 380) id = id * 1000003;  // far from the rest
        const int what = op(random);
        if (step % 1000 == 500) {
          // Room set aside for rows to come changes nothing seen.
          cache.Reserve(static_cast<size_t>(pick(random) + 40) * 3);
        }
        if (what < 45) {
          const bool oldest = what < 10;
          TRecordRef<TTableRecord> row = Row(id);
          const bool absent = find(id) == model.end();
          if (what >= 35 && absent) {
            // A row just made, for an ID found absent under the same hold.
            auto lock = cache.Lock();
            ASSERT_FALSE(cache.Get(id, lock));
            cache.AddNew(row, lock);
          } else {
            cache.Add(row, oldest);
          }
          if (auto held = find(id); held != model.end()) {
            model.erase(held);
          } else if (bound > 0 && static_cast<int32_t>(model.size()) >= bound) {
            model.pop_front();
          }
          oldest ? model.push_front(row) : model.push_back(row);
          EXPECT_EQ(row->ReferenceCount(), 3);  // this one, the model's, the cache's
        } else if (what < 80) {
          const TRecordRef<TTableRecord> got = cache.Get(id);
          auto held = find(id);
          ASSERT_EQ(got.Get(), held == model.end() ? nullptr : held->Get()) << "step " << step;
          if (held != model.end()) model.splice(model.end(), model, held);
        } else if (what < 99) {
          auto held = find(id);
          ASSERT_EQ(cache.Remove(id), held != model.end()) << "step " << step;
          if (held != model.end()) {
            EXPECT_EQ((*held)->ReferenceCount(), 1);  // the model's alone
            EXPECT_FALSE((*held)->InCache());
            model.erase(held);
          }
        } else {
          cache.Clear();
          for (const auto& row : model) EXPECT_EQ(row->ReferenceCount(), 1);
          model.clear();
        }
        ASSERT_EQ(cache.Count(), static_cast<int32_t>(model.size())) << "step " << step;
        if (step % 97 == 0) {
          std::vector<TRecordRef<TTableRecord>> expected(model.begin(), model.end());
          ASSERT_EQ(IDsOf(cache.Rows()), IDsOf(expected)) << "step " << step;
        }
      }
      cache.Clear();
      for (const auto& row : model) EXPECT_EQ(row->ReferenceCount(), 1);
    }
}

// Sequences of uses and evictions against a model list in use order. The
// IDs share one home slot of the smallest table, so every removal moves the
// rows after it in their run back, and the growing and shrinking table
// places every row again: a row's place in the use order must move with it.
TEST(RecordHashTest, UseOrderSurvivesRowsMovingBetweenSlots) {
  // Row IDs whose home is slot 0 of a 64-slot table.
  std::vector<int32_t> crowd;
  for (int32_t id = 1; crowd.size() < 12; ++id) {
    if ((IDSlotHash(id) & 63) == 0) crowd.push_back(id);
  }
  // n: add the n-th crowded ID as the newest; ~n as the oldest; +n look up;
  // -n remove; a number of 1,000 or more adds that many spread rows and
  // takes them out again, so the table grows and then shrinks.
  struct Case {
    const char* what;
    int32_t bound;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"removals in a run", 0, {"0", "1", "2", "3", "4", "-1", "+0", "-3", "+2", "5", "-0"}},
      {"the oldest evicted from a run", 3, {"0", "1", "2", "+0", "3", "+1", "4", "5", "+4", "6"}},
      {"added at the old end", 4, {"0", "~1", "2", "~3", "+1", "-2", "4", "~5", "6"}},
      {"a grown and shrunk table",
       0,
       {"0", "1", "2", "3", "+1", "-2", "1000", "+0", "4", "-1", "2000", "+3", "5"}},
      {"a bounded cache evicting after a removal",
       6,
       {"0", "1", "2", "3", "4", "+0", "-3", "5", "6", "7"}},
  };
  const TRecordRef<TTableRecord> probe = Row(0);
  for (const RowPlacing& placing : RowPlacings(probe))
    for (const Case& c : cases) {
      SCOPED_TRACE(placing.what);
      SCOPED_TRACE(c.what);
      TTableRecordHash cache(placing.packedAddressEnd);
      cache.SetMaxElements(c.bound);
      std::list<TRecordRef<TTableRecord>> model;
      auto find = [&](int32_t id) {
        return std::find_if(model.begin(), model.end(),
                            [id](const auto& r) { return r->ID == id; });
      };
      auto add = [&](int32_t id, bool oldest) {
        TRecordRef<TTableRecord> row = Row(id);
        cache.Add(row, oldest);
        if (auto held = find(id); held != model.end()) {
          model.erase(held);
        } else if (c.bound > 0 && static_cast<int32_t>(model.size()) >= c.bound) {
          EXPECT_FALSE(model.front()->InCache()) << "evicted " << model.front()->ID;
          EXPECT_EQ(model.front()->ReferenceCount(), 1);
          model.pop_front();
        }
        oldest ? model.push_front(row) : model.push_back(row);
      };
      for (const std::string& step : c.steps) {
        SCOPED_TRACE(step);
        const char op = step[0];
        const int32_t n = std::stoi(op == '~' || op == '+' || op == '-' ? step.substr(1) : step);
        if (n >= 1000) {
          for (int32_t id = 1; id <= n; ++id) cache.Add(Row(id * 7919 + 100000));
          for (int32_t id = 1; id <= n; ++id) ASSERT_TRUE(cache.Remove(id * 7919 + 100000));
        } else if (op == '+') {
          const TRecordRef<TTableRecord> got = cache.Get(crowd[static_cast<size_t>(n)]);
          auto held = find(crowd[static_cast<size_t>(n)]);
          ASSERT_EQ(got.Get(), held == model.end() ? nullptr : held->Get());
          if (held != model.end()) model.splice(model.end(), model, held);
        } else if (op == '-') {
          auto held = find(crowd[static_cast<size_t>(n)]);
          ASSERT_EQ(cache.Remove(crowd[static_cast<size_t>(n)]), held != model.end());
          if (held != model.end()) model.erase(held);
        } else {
          add(crowd[static_cast<size_t>(n)], op == '~');
        }
        const std::vector<TRecordRef<TTableRecord>> expected(model.begin(), model.end());
        ASSERT_EQ(IDsOf(cache.Rows()), IDsOf(expected));
        for (const auto& row : model) EXPECT_EQ(cache.Get(row->ID, cache.Lock()), row);
        // The look-ups above moved each row to the newest end in model order:
        // the order is unchanged.
        ASSERT_EQ(IDsOf(cache.Rows()), IDsOf(expected));
      }
    }
}

TEST(RecordHashTest, ARowMovesWithinItsCacheAndNoOtherCacheTakesIt) {
  TTableRecordHash cache;
  TTableRecordHash other;
  const TRecordRef<TTableRecord> one = Row(1);
  cache.Add(one);
  cache.Add(Row(2));
  cache.Add(one);  // already here: only moves
  EXPECT_EQ(IDsOf(cache.Rows()), (std::vector<int32_t>{2, 1}));
  cache.Add(one, true);
  EXPECT_EQ(IDsOf(cache.Rows()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(ErrorOf([&] { other.Add(one); }), "Record 1 is held by another record cache");
  EXPECT_EQ(other.Count(), 0);
  // Another row of a cached ID takes the place of the row held.
  const TRecordRef<TTableRecord> second = Row(1);
  cache.Add(second);
  EXPECT_EQ(cache.Get(1), second);
  EXPECT_FALSE(one->InCache());
  EXPECT_EQ(one->ReferenceCount(), 1);
  EXPECT_EQ(cache.Count(), 2);
}

// A posted copy takes a row's place (packed or kept aside alike): the use
// order stays as it was, the row replaced is let go, and a row the cache no
// longer holds is not replaced by it.
TEST(RecordHashTest, ARowReplacedKeepsItsPlaceInTheUseOrder) {
  for (const RowPlacing& placing : RowPlacings(Row(0))) {
    SCOPED_TRACE(placing.what);
    TTableRecordHash cache(placing.packedAddressEnd);
    std::vector<TRecordRef<TTableRecord>> rows;
    for (int32_t id = 1; id <= 4; ++id) {
      rows.push_back(Row(id));
      cache.Add(rows.back());
    }
    const TRecordRef<TTableRecord> copy = Row(2);
    EXPECT_TRUE(cache.Replace(*rows[1], copy));
    EXPECT_EQ(cache.Rows(),
              (std::vector<TRecordRef<TTableRecord>>{rows[0], copy, rows[2], rows[3]}));
    EXPECT_FALSE(rows[1]->InCache());
    EXPECT_TRUE(copy->InCache());
    EXPECT_EQ(rows[1]->ReferenceCount(), 1);
    EXPECT_EQ(cache.Count(), 4);
    // The old row is no longer the one held; nor is a removed one.
    EXPECT_FALSE(cache.Replace(*rows[1], Row(2)));
    cache.Remove(3);
    EXPECT_FALSE(cache.Replace(*rows[2], Row(3)));
    EXPECT_EQ(IDsOf(cache.Rows()), (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(cache.Get(2), copy);
    EXPECT_EQ(ErrorOf([&] { cache.Replace(*rows[0], Row(5)); }),
              "Record 1 cannot be replaced by another row");
    EXPECT_EQ(ErrorOf([&] { cache.Replace(*rows[0], copy); }),
              "Record 1 cannot be replaced by another row");
  }
}

// A shared cache marks a row held under its lock while a table link's
// refresh marks the same row queued or stale without it: neither change
// may undo the other.
TEST(RecordHashTest, TheInCacheMarkerAndARefreshsMarkersOfOneRowNeverUndoEachOther) {
  constexpr int kRounds = 200'000;
  TTableRecordHash cache;
  const TRecordRef<TTableRecord> row = Row(1);
  int cacheMisses = 0;
  int refreshMisses = 0;
  std::thread refresh([&] {
    for (int i = 0; i < kRounds; ++i) {
      const bool on = i % 2 == 0;
      row->SetInRefreshQueue(on);
      row->SetNeedsRefreshing(!on);
      if (row->InRefreshQueue() != on || row->GetNeedsRefreshing() == on) ++refreshMisses;
    }
  });
  // A lost marker may make the cache refuse the row: counted, so that the
  // refresh thread is still joined.
  std::string refused = test_support::kNoError;
  for (int i = 0; i < kRounds && refused == test_support::kNoError; ++i) {
    refused = ErrorOf<Exception, std::exception>([&] {
      cache.Add(row);
      if (!row->InCache()) ++cacheMisses;
      cache.Remove(1);
      if (row->InCache()) ++cacheMisses;
    });
  }
  refresh.join();
  EXPECT_EQ(refused, test_support::kNoError);
  EXPECT_EQ(cacheMisses, 0);
  EXPECT_EQ(refreshMisses, 0);
  EXPECT_EQ(row->ReferenceCount(), 1);
}

TEST(RecordHashTest, ABoundBelowTheRowsHeldIsRefused) {
  TTableRecordHash cache;
  for (int32_t id = 1; id <= 5; ++id) cache.Add(Row(id));
  EXPECT_EQ(ErrorOf([&] { cache.SetMaxElements(4); }),
            "Number of elements, already exceeds maximum array size");
  EXPECT_EQ(cache.MaxElements(), 0);
  cache.SetMaxElements(5);
  cache.Add(Row(6));
  EXPECT_EQ(IDsOf(cache.Rows()), (std::vector<int32_t>{2, 3, 4, 5, 6}));
}

// A table at the most slots its use-order links can name holds four rows
// in five of them: an unbounded cache (and a bound above that) then gives
// back its oldest row for each new one rather than refusing the new row,
// which a fetch would report as a row it could not read.
TEST(RecordHashTest, ACacheAtItsLargestTableDropsItsOldestRowsForNewOnes) {
  constexpr size_t kSlots = 128;
  constexpr int32_t kMostRows = 102;  // four in five of 128
  const TRecordRef<TTableRecord> probe = Row(0);
  for (const RowPlacing& placing : RowPlacings(probe))
    for (const int32_t bound : {0, 500}) {
      SCOPED_TRACE(placing.what);
      SCOPED_TRACE(bound);
      TTableRecordHash cache(placing.packedAddressEnd, kSlots);
      cache.SetMaxElements(bound);
      std::vector<TRecordRef<TTableRecord>> rows;
      for (int32_t id = 1; id <= 300; ++id) {
        rows.push_back(Row(id * 7));
        ASSERT_EQ(ErrorOf([&] { cache.Add(rows.back()); }), test_support::kNoError) << id;
      }
      EXPECT_EQ(cache.Count(), kMostRows);
      std::vector<int32_t> newest;
      for (int32_t id = 300 - kMostRows + 1; id <= 300; ++id) newest.push_back(id * 7);
      EXPECT_EQ(IDsOf(cache.Rows()), newest);
      for (size_t i = 0; i < rows.size(); ++i) {
        const bool held = i >= rows.size() - kMostRows;
        EXPECT_EQ(rows[i]->InCache(), held) << rows[i]->ID;
        EXPECT_EQ(rows[i]->ReferenceCount(), held ? 2 : 1) << rows[i]->ID;
        EXPECT_EQ(cache.Get(rows[i]->ID).Get(), held ? rows[i].Get() : nullptr) << rows[i]->ID;
      }
      cache.Clear();
      for (const auto& row : rows) EXPECT_EQ(row->ReferenceCount(), 1) << row->ID;
    }
}

// The table finds rows by their own IDs: a row whose ID is changed while
// it is cached must not cut the other rows off as slots are emptied and the
// table grows and shrinks around it, and it still leaves the cache whole.
TEST(RecordHashTest, ARowRenumberedWhileCachedLeavesTheOthersReachable) {
  TTableRecordHash cache;
  std::vector<TRecordRef<TTableRecord>> rows;
  for (int32_t id = 1; id <= 200; ++id) {
    rows.push_back(Row(id));
    cache.Add(rows.back());
  }
  rows[16]->ID = 5000;  // was 17
  for (int32_t id = 1; id <= 200; id += 2) {
    if (id != 17) {
      EXPECT_TRUE(cache.Remove(id)) << id;
    }
  }
  for (int32_t id = 201; id <= 400; ++id) cache.Add(Row(id));  // the table grows
  for (int32_t id = 2; id <= 200; id += 2) {
    EXPECT_EQ(cache.Get(id).Get(), rows[static_cast<size_t>(id - 1)].Get()) << id;
  }
  for (int32_t id = 201; id <= 400; ++id) {
    const TRecordRef<TTableRecord> row = cache.Get(id);
    ASSERT_TRUE(row) << id;
    EXPECT_EQ(row->ID, id);
  }
  EXPECT_EQ(cache.Count(), 100 + 200 + 1);
  cache.SetMaxElements(301);
  cache.Add(Row(401));  // the least recently used row, the renumbered one, goes
  EXPECT_EQ(cache.Count(), 301);
  EXPECT_FALSE(rows[16]->InCache());
  EXPECT_EQ(rows[16]->ReferenceCount(), 1);
  cache.Clear();
  EXPECT_EQ(cache.Count(), 0);
  for (const auto& row : rows) {
    EXPECT_FALSE(row->InCache()) << row->ID;
    EXPECT_EQ(row->ReferenceCount(), 1) << row->ID;
  }
}

}  // namespace
}  // namespace kov::schema
