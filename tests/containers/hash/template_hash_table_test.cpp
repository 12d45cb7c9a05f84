/*
 * Exercises _oTHashTable in its two generations, mainly through the iterator positions that
 * callers hold outside the table. A walk starts at IterStartPosition and calls IteratorNext until
 * it returns false, which leaves the position at the end; a further step raises. A position names
 * a record rather than a bucket, so it outlasts re-sizes but turns stale once the record is
 * removed. Generation hgB adds an access list with views and eviction, while hgA refuses an Add
 * when full.
 */
#include "containers/hash/template_hash_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "containers/handlers.h"
#include "support/error_of.h"

namespace kov::containers {
namespace {

using testing::IdentityIntHandler;
using test_support::ErrorOf;

using TableA = _oTHashTable<int32_t, int32_t, IdentityIntHandler, THashGeneration::hgA>;
using TableB = _oTHashTable<int32_t, int32_t, IdentityIntHandler, THashGeneration::hgB>;
using StrBoolB = _oTHashTable<std::string, bool, TStandardStringHandler, THashGeneration::hgB>;
using StrStrA =
    _oTHashTable<std::string, std::string, TStandardStringHandler, THashGeneration::hgA>;

// Generation A has neither an element count nor a view.
template <class T>
concept HasView = requires(const T& t) {
  t.GetView();
};
// HasView is false when GetView does not compile for a const table, so its absence in hgA can be
// asserted instead of breaking the build.
static_assert(HasView<TableB> && !HasView<TableA>);

// The position is advanced before it is read, because the start position designates no record. The
// final check makes sure that a finished walk leaves it at the end.
template <class Table>
std::vector<int32_t> WalkKeys(const Table& table) {
  std::vector<int32_t> keys;
  IteratorPosition pos = IterStartPosition;
  while (table.IteratorNext(pos)) keys.push_back(table.GetKey(pos));
  EXPECT_TRUE(IsEndPos(pos));
  return keys;
}

TEST(TemplateHashIterator, EmptyTable) {
  TableA table;
  IteratorPosition pos = IterStartPosition;
  // Reaching the end is reported once by a false result; using the position after that is an
  // error.
  EXPECT_FALSE(table.IteratorNext(pos));
  EXPECT_TRUE(IsEndPos(pos));
  EXPECT_EQ(ErrorOf([&] { table.IteratorNext(pos); }), "At End of Range");
  EXPECT_EQ(ErrorOf([&] { table.IteratorRemove(pos); }), "At End of Range");
}

TEST(TemplateHashIterator, VisitsBucketsInOrderEachChainFromItsHead) {
  TableB table;
  // Buckets 3, 5 and 7 come in turn. In bucket 5 the newest record is at the head, so 261 precedes
  // 133 and 5, and the second step of the walk below lands on 261.
  for (int32_t k : {7, 5, 133, 261, 3}) table.Add(k, k * 10);  // 5, 133, 261 share bucket 5
  EXPECT_EQ(WalkKeys(table), (std::vector<int32_t>{3, 261, 133, 5, 7}));
  IteratorPosition pos = IterStartPosition;
  ASSERT_TRUE(table.IteratorNext(pos));
  ASSERT_TRUE(table.IteratorNext(pos));
  EXPECT_EQ(table.GetElement(pos), 2610);
}

TEST(TemplateHashIterator, RemoveWhileWalking) {
  for (bool everyOne : {true, false}) {
    TableB table;
    // 37 is odd, so k * 37 is even just for even k, which makes 150 of the 300 keys. The bucket
    // array grows over 257 and 521 to 1049.
    for (int32_t k = 0; k < 300; ++k) table.Add(k * 37, k);
    std::multiset<int32_t> visited;
    IteratorPosition pos = IterStartPosition;
    bool more = table.IteratorNext(pos);
    while (more) {
      const int32_t key = table.GetKey(pos);
      visited.insert(key);
      if (everyOne || key % 2 == 0) {
        // IteratorRemove already moves on to the following record and tells whether there is one;
        // another IteratorNext here would skip a record.
        more = table.IteratorRemove(pos);
      } else {
        more = table.IteratorNext(pos);
      }
    }
    EXPECT_EQ(visited.size(), 300u);
    // 300 visits and 300 distinct keys together mean that no record was skipped or visited twice.
    EXPECT_EQ(std::set<int32_t>(visited.begin(), visited.end()).size(), 300u);
    EXPECT_EQ(table.GetNumberOfElements(), everyOne ? 0 : 150);
    const auto rest = WalkKeys(table);
    EXPECT_EQ(rest.size(), everyOne ? 0u : 150u);
    for (int32_t k : rest) EXPECT_NE(k % 2, 0);
    // IteratorRemove leaves the bucket array as it was.
    EXPECT_EQ(table.GetHashArraySize(), 1049);
    // The access list lost the removed records too.
    auto view = table.GetView();
    int32_t e, seen = 0;
    while (view->Next(e)) ++seen;
    EXPECT_EQ(seen, table.GetNumberOfElements());
  }
}

TEST(TemplateHashIterator, PositionsSurviveResizeAndDesignateTheRecord) {
  TableA table;
  // Kept while 300 more records arrive and the array grows from 128 to 1049 buckets.
  const IteratorPosition pos = table.Add(42, 420);
  EXPECT_FALSE(IsStartPos(pos));
  EXPECT_FALSE(IsEndPos(pos));
  for (int32_t k = 1000; k < 1300; ++k) table.Add(k, k);
  EXPECT_EQ(table.GetHashArraySize(), 1049);
  EXPECT_EQ(table.GetKey(pos), 42);
  EXPECT_EQ(table.GetElement(pos), 420);
}

TEST(TemplateHashIterator, MisusedPositionsRaise) {
  TableB table;
  IteratorPosition pos = table.Add(1, 10);
  table.Add(2, 20);
  const std::string noRecord = "Hash table position does not designate a record";
  const std::string stale = "Hash table position refers to a record no longer in the table";
  // Start and end positions are legal values that name no record, which gives a different message
  // from a record that has gone.
  EXPECT_EQ(ErrorOf([&] { table.GetKey(IterStartPosition); }), noRecord);
  EXPECT_EQ(ErrorOf([&] { table.GetElement(IterEndPosition); }), noRecord);
  IteratorPosition start = IterStartPosition;
  EXPECT_EQ(ErrorOf([&] { table.IteratorRemove(start); }), noRecord);
  int32_t e;
  ASSERT_TRUE(table.Get(1, e, true));
  table.Add(3, 30);  // takes the freed record's slot
  // The slot is in use again, by key 3, yet the old position must not reach it. The count of 2
  // below confirms that the failed IteratorRemove spared that record.
  EXPECT_EQ(ErrorOf([&] { table.GetKey(pos); }), stale);
  EXPECT_EQ(ErrorOf([&] { table.IteratorNext(pos); }), stale);
  EXPECT_EQ(ErrorOf([&] { table.IteratorRemove(pos); }), stale);
  EXPECT_EQ(table.GetNumberOfElements(), 2);
  // A position made up by hand, which this table did not hand out, counts as stale too.
  EXPECT_EQ(ErrorOf([&] { table.GetKey(IteratorPosition{7, 0}); }), stale);
}

TEST(TemplateHashGenerationA, NoAccessListAndNoEviction) {
  StrStrA table;
  table.SetMaxElements(2);
  // The third argument is accepted but has no access list to act on, and at the limit of 2 nothing
  // is evicted.
  table.Add("a", "1", true);
  table.Add("b", "2", true);
  EXPECT_EQ(ErrorOf([&] { table.Add("c", "3"); }),
            "Cannot add, Maximum nuber of elements Reached");
  std::string e;
  EXPECT_TRUE(table.Get("a", e));
  EXPECT_EQ(e, "1");
  std::vector<std::string> disposed;
  table.Clear([&](std::string& v) { disposed.push_back(v); });
  EXPECT_EQ(disposed.size(), 2u);
  IteratorPosition pos = IterStartPosition;
  EXPECT_FALSE(table.IteratorNext(pos));
}

TEST(TemplateHashGenerationB, CacheModeAsTheGenericTable) {
  StrBoolB table;
  std::vector<bool> evicted;
  table.SetMaxElements(3);
  table.SetAutoRemove(true);
  table.SetAutoRemoveHandleElementKeyFn([&](bool& v) { evicted.push_back(v); });
  table.Add("A", true);
  table.Add("B", false);
  table.Add("C", true);
  bool e;
  // Moves A to the recent end, so D evicts B, whose element is the single false the callback
  // records.
  ASSERT_TRUE(table.Get("A", e));
  table.Add("D", true);
  EXPECT_FALSE(table.Get("B", e));
  EXPECT_EQ(evicted, (std::vector<bool>{false}));
  // Evicts C to make room, then puts E at the front, where the view begins.
  table.Add("E", false, true);
  EXPECT_FALSE(table.Get("C", e));
  EXPECT_EQ(table.GetNumberOfElements(), 3);
  auto view = table.GetView();
  EXPECT_EQ(view->GetMethod(), view.get());
  ASSERT_TRUE(view->Next(e));
  EXPECT_FALSE(e);  // E is the next to go
}

TEST(TemplateHashGenerationB, IntKeyIntValTable) {
  TIntKeyIntValHashTable table;
  // 70 elements exceed half of 128 buckets but not half of 257, hence a single growth.
  for (int32_t k = 0; k < 70; ++k) table.Add(k, -k);
  EXPECT_EQ(table.ElementCount(), 70);
  EXPECT_EQ(table.GetHashArraySize(), 257);
  int32_t e;
  ASSERT_TRUE(table.Get(69, e));
  EXPECT_EQ(e, -69);
}

}  // namespace
}  // namespace kov::containers
