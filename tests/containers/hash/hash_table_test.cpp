/*
 * Checks the chained hash table GHashMap and its self-mapping variant: prime rounding, re-sizing
 * of the bucket array, look-up, eviction, views, clearing and the allocator hook. The tests use
 * small known keys so that buckets, sizes and record order can be worked out by hand. The first
 * constructor argument switches on the access list, which runs from least to most recently used;
 * views walk it and eviction takes from its front. Add normally puts a record at the recent end, a
 * successful Get moves it there, and true as third argument of Get takes the record out.
 */
#include "containers/hash/hash_table.h"

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "containers/handlers.h"
#include "support/error_of.h"

namespace kov::containers {
namespace {

using IntMap = GHashMap<int32_t, int32_t, TStandardIntegerHandler>;
using StrMap = GHashMap<std::string, std::string, TStandardStringHandler>;

using testing::CountingAllocator;
using testing::IdentityIntHandler;
using test_support::ErrorOf;

// Collects what the view still has to give, from its current position to the end. The Next that
// returns false also resets the cursor, so a second walk on the same view starts from the
// beginning again.
template <class E, class View>
std::vector<E> WalkNext(View& view) {
  std::vector<E> out;
  E e{};
  while (view.Next(e)) out.push_back(e);
  return out;
}

// Same from the other end: on a fresh or exhausted view the first Prior yields the most recently
// used element.
template <class E, class View>
std::vector<E> WalkPrior(View& view) {
  std::vector<E> out;
  E e{};
  while (view.Prior(e)) out.push_back(e);
  return out;
}

// ---- prime sizing ----

TEST(HashPrimes, TableHoldsThePrimesUpTo4099) {
  // ASSERT, because the indexing below needs the full size: 564 is the last index.
  ASSERT_EQ(Primes.size(), 565u);
  EXPECT_EQ(Primes[0], 2);
  EXPECT_EQ(Primes[4], 11);
  EXPECT_EQ(Primes[562], 4091);
  EXPECT_EQ(Primes[564], 4099);
  // Sum of the primes below 4100, computed independently.
  EXPECT_EQ(std::accumulate(Primes.begin(), Primes.end(), int64_t{0}), 1074190);
}

// Rounding goes up and a prime stays itself; numbers below 2, negatives included, give 2. 4489 is
// 67 x 67 and 16801801 is 4099 x 4099, so a search that stopped one divisor early would take them
// for primes. Above 16801801 the table's primes no longer reach the square root, and the expected
// values just go to the next odd number: 16801805 stays as it is although 5 divides it.
TEST(HashPrimes, ClosestPrimeWorkedValues) {
  const struct {
    int32_t n, want;
  } cases[] = {
      {0, 2},
      {1, 2},
      {2, 2},
      {-1, 2},
      {-4, 2},
      {3, 3},
      {100, 101},
      {128, 131},
      {256, 257},
      {4099, 4099},
      {4100, 4111},
      {4485, 4493},
      {4489, 4493},
      {16801801, 16801819},
      {16801802, 16801803},
      {16801805, 16801805},
      {2147483646, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(GetClosestPrime(c.n), c.want) << c.n;
}

// Up to 4099 squared the result is the smallest prime not below the number.
TEST(HashPrimes, ClosestPrimeMatchesNaiveSearch) {
  auto isPrime = [](int64_t n) {
    if (n < 2) return false;
    for (int64_t d = 2; d * d <= n; ++d)
      if (n % d == 0) return false;
    return true;
  };
  auto naive = [&](int64_t n) {
    // Lifts 0, 1 and the negative numbers to 2, the result expected for them.
    n = std::max<int64_t>(n, 2);
    while (!isPrime(n)) ++n;
    return n;
  };
  for (int32_t n = -3; n <= 20000; ++n) ASSERT_EQ(GetClosestPrime(n), naive(n)) << n;
  // Step 7 is odd, so even and odd numbers alternate while the slow search runs on 429 values
  // instead of some 3000.
  for (int32_t n = 16801801 - 3000; n <= 16801801; n += 7) ASSERT_EQ(GetClosestPrime(n), naive(n));
}

// ---- sizing of the bucket array ----

TEST(HashSizing, GrowsFrom128To257To521) {
  // The table grows when twice the element count exceeds the bucket count. 2 x 64 = 128 still
  // fits; the 65th element asks for 256 buckets and gets the prime 257, the 129th (258 > 257) asks
  // for 514 and gets 521.
  IntMap map(false);
  EXPECT_EQ(map.GetHashArraySize(), 128);
  EXPECT_EQ(map.MinimumSize(), 128);
  EXPECT_EQ(map.MaxElements(), 2147483647);
  for (int32_t i = 1; i <= 64; ++i) map.Add(i, i);
  EXPECT_EQ(map.GetHashArraySize(), 128);
  map.Add(65, 65);
  EXPECT_EQ(map.GetHashArraySize(), 257);
  for (int32_t i = 66; i <= 128; ++i) map.Add(i, i);
  EXPECT_EQ(map.GetHashArraySize(), 257);
  map.Add(129, 129);
  EXPECT_EQ(map.GetHashArraySize(), 521);
  // Growing redistributes the records, so each key is looked up again after the two re-sizes.
  for (int32_t i = 1; i <= 129; ++i) {
    int32_t e = 0;
    ASSERT_TRUE(map.Get(i, e));
    EXPECT_EQ(e, i);
  }
}

TEST(HashSizing, ShrinksBelowOneSixthLoad) {
  IntMap map(false);
  for (int32_t i = 1; i <= 129; ++i) map.Add(i, i);
  ASSERT_EQ(map.GetHashArraySize(), 521);
  int32_t e;
  // The key to remove next. Keys leave in the order they were added, and the loop stops at the
  // exact count, so a size change can be tied to a single removal.
  int32_t next = 1;
  auto removeDownTo = [&](int32_t count) {
    while (map.GetNumberOfElements() > count) ASSERT_TRUE(map.Get(next++, e, true));
  };
  removeDownTo(87);  // 6 x 87 = 522: not yet below one sixth
  EXPECT_EQ(map.GetHashArraySize(), 521);
  removeDownTo(86);
  EXPECT_EQ(map.GetHashArraySize(), 263);  // prime not below 521 div 2
  removeDownTo(44);
  EXPECT_EQ(map.GetHashArraySize(), 263);
  // 6 x 44 = 264 is not below 263, but 6 x 43 = 258 is; 263 div 2 = 131 is already a prime.
  removeDownTo(43);
  EXPECT_EQ(map.GetHashArraySize(), 131);
  // Half of 131 is below the minimum: the minimum 128 is asked for, rounded to
  // a prime while elements remain, exactly 128 once empty.
  removeDownTo(21);
  EXPECT_EQ(map.GetHashArraySize(), 131);
  removeDownTo(1);
  EXPECT_EQ(map.GetHashArraySize(), 131);
  removeDownTo(0);
  EXPECT_EQ(map.GetHashArraySize(), 128);
}

TEST(HashSizing, ClearHalvesOncePerCall) {
  IntMap map(false);
  // 129 elements leave 521 buckets. Each Clear re-checks the size once, however empty the table
  // is: 521 div 2 = 260, then 130, then 65, which the minimum lifts to 128.
  for (int32_t i = 1; i <= 129; ++i) map.Add(i, i);
  map.Clear();
  EXPECT_EQ(map.GetNumberOfElements(), 0);
  EXPECT_EQ(map.GetHashArraySize(), 260);  // an empty table takes the size exactly
  map.Clear();
  EXPECT_EQ(map.GetHashArraySize(), 130);
  map.Clear();
  EXPECT_EQ(map.GetHashArraySize(), 128);
  map.Clear();
  EXPECT_EQ(map.GetHashArraySize(), 128);
}

TEST(HashSizing, DelayDownSizeHoldsTheSizeUntilSwitchedOff) {
  IntMap map(false);
  for (int32_t i = 1; i <= 129; ++i) map.Add(i, i);
  // While the flag is on, neither removal nor Clear shrinks the array, although 4 elements in 521
  // buckets are far below one sixth.
  map.SetDelayDownSize(true);
  int32_t e;
  for (int32_t i = 1; i <= 125; ++i) map.Get(i, e, true);
  EXPECT_EQ(map.GetHashArraySize(), 521);
  map.Clear();
  EXPECT_EQ(map.GetHashArraySize(), 521);
  map.SetDelayDownSize(false);  // one re-check: one halving
  EXPECT_EQ(map.GetHashArraySize(), 260);
}

TEST(HashSizing, MinimumSize) {
  IntMap map(false);
  // The minimum is rounded up to a prime and kept apart from the bucket count, which a lower
  // minimum does not reduce.
  map.SetMinimumSize(100);
  EXPECT_EQ(map.MinimumSize(), 101);
  EXPECT_EQ(map.GetHashArraySize(), 128);

  IntMap big(false);
  // A minimum above the current count re-sizes at once. The empty table takes 300 as given, while
  // the stored minimum is the prime 307.
  big.SetMinimumSize(300);
  EXPECT_EQ(big.MinimumSize(), 307);
  EXPECT_EQ(big.GetHashArraySize(), 300);
  big.Add(1, 1);
  big.Clear();
  EXPECT_EQ(big.GetHashArraySize(), 300);  // never below the minimum asked for

  // With elements held the new count is rounded to a prime.
  IntMap held(false);
  for (int32_t i = 0; i < 10; ++i) held.Add(i, i);
  held.SetMinimumSize(300);
  EXPECT_EQ(held.GetHashArraySize(), 307);
  held.SetMinimumSize(200);  // below the current count: only the minimum changes
  EXPECT_EQ(held.MinimumSize(), 211);
  EXPECT_EQ(held.GetHashArraySize(), 307);
  int32_t e;
  held.Get(0, e, true);  // 6 x 9 < 307: halves towards the new minimum
  // 307 div 2 = 153 lies below the minimum, so the minimum 211 is used instead.
  EXPECT_EQ(held.GetHashArraySize(), 211);
}

TEST(HashSizing, MaxElements) {
  IntMap map(false);
  for (int32_t i = 0; i < 6; ++i) map.Add(i, i);
  map.SetMaxElements(10);
  EXPECT_EQ(map.MaxElements(), 10);
  // A limit below the six elements held is refused and the old limit stays; a limit equal to the
  // count is accepted.
  EXPECT_EQ(ErrorOf([&] { map.SetMaxElements(5); }),
            "Number of elements, already exceeds maximum array size");
  EXPECT_EQ(map.MaxElements(), 10);
  map.SetMaxElements(6);
  EXPECT_EQ(map.MaxElements(), 6);
  // Zero and negative limits mean no limit, reported as the largest int32_t.
  for (int32_t unlimited : {0, -1, -2147483647}) {
    map.SetMaxElements(unlimited);
    EXPECT_EQ(map.MaxElements(), 2147483647);
  }
}

// ---- insert and look-up ----

TEST(HashMapTest, EqualKeysAreKeptAndTheLaterIsFound) {
  // A new record goes to the head of its bucket's chain, so it hides an older one with the same
  // key. Removal takes out just the record found, after which the older value 1 shows again.
  IntMap map(false);
  map.Add(7, 1);
  map.Add(7, 2);
  EXPECT_EQ(map.GetNumberOfElements(), 2);
  int32_t e = 0;
  ASSERT_TRUE(map.Get(7, e));
  EXPECT_EQ(e, 2);
  ASSERT_TRUE(map.Get(7, e, true));
  EXPECT_EQ(e, 2);
  ASSERT_TRUE(map.Get(7, e));
  EXPECT_EQ(e, 1);
  EXPECT_EQ(map.GetNumberOfElements(), 1);
}

// A re-size re-chains each bucket in reverse, so the earlier of two equal keys
// comes first afterwards.
TEST(HashMapTest, ResizeReversesRecordsSharingABucket) {
  IntMap map(false);
  map.Add(7, 1);
  map.Add(7, 2);
  // Two records for 7 plus 63 others make 65. The re-size takes the chain 2, 1 from its head and
  // pushes each record onto the head of the new bucket, which gives 1, 2.
  for (int32_t i = 100; i < 163; ++i) map.Add(i, i);  // the 65th insert grows
  ASSERT_EQ(map.GetHashArraySize(), 257);
  int32_t e = 0;
  ASSERT_TRUE(map.Get(7, e));
  EXPECT_EQ(e, 1);
}

TEST(HashMapTest, MissingKeyLeavesElementUntouched) {
  StrMap map(true);
  map.Add("a", "x");
  // A caller can preset a default: a miss, with or without removal, does not write to e.
  std::string e = "keep";
  EXPECT_FALSE(map.Get("b", e));
  EXPECT_FALSE(map.Get("b", e, true));
  EXPECT_EQ(e, "keep");
  EXPECT_EQ(map.GetNumberOfElements(), 1);
}

TEST(HashMapTest, CaseIndependentKeys) {
  // The element type comes first in the template arguments and the key type second, while Add and
  // Get take the key first.
  GHashMap<int32_t, std::string, TCaseIndependentStringHandler> map(false);
  map.Add("Resource", 1);
  int32_t e = 0;
  EXPECT_TRUE(map.Get("RESOURCE", e));
  EXPECT_TRUE(map.Get("resource", e, true));
  EXPECT_EQ(e, 1);
  EXPECT_FALSE(map.Get("Resource", e));
}

// ---- access list, eviction ----

struct LruFixture : ::testing::Test {
  // Access list on: without it there is no order to evict by.
  StrMap map{true};
  std::vector<std::string> evicted;
  void SetUp() override {
    map.SetMaxElements(3);
    // Notes the elements in the order they are evicted. Auto-remove itself stays off here, so a
    // test that wants eviction has to switch it on.
    map.SetAutoRemoveHandleElementKeyFn([this](std::string& e) { evicted.push_back(e); });
  }
  // Least recently used first. Read through a view, since a Get would itself move records.
  std::vector<std::string> Order() {
    auto view = map.GetView();
    return WalkNext<std::string>(*view);
  }
};

TEST_F(LruFixture, EvictsLeastRecentlyUsed) {
  map.SetAutoRemove(true);
  map.Add("A", "a");
  map.Add("B", "b");
  map.Add("C", "c");
  std::string e;
  // Looking A up moves it behind b and c, so b becomes the next to go.
  ASSERT_TRUE(map.Get("A", e));
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "c", "a"}));
  map.Add("D", "d");
  EXPECT_EQ(evicted, (std::vector<std::string>{"b"}));
  EXPECT_EQ(map.GetNumberOfElements(), 3);
  EXPECT_FALSE(map.Get("B", e));
  // Room is made before the insert: c goes first, then E takes the front of the list and is
  // therefore the one that F pushes out.
  map.Add("E", "e", true);  // as least recently used
  EXPECT_EQ(evicted, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(Order(), (std::vector<std::string>{"e", "a", "d"}));
  map.Add("F", "f");
  EXPECT_EQ(evicted, (std::vector<std::string>{"b", "c", "e"}));
  // Eviction must not leave the down-size delay switched on.
  EXPECT_FALSE(map.DelayDownSize());
}

TEST_F(LruFixture, FullWithoutAutoRemoveRefuses) {
  map.Add("A", "a");
  map.Add("B", "b");
  map.Add("C", "c");
  // Auto-remove is off, so a full table raises, and the refused Add changes neither the contents
  // nor the order.
  EXPECT_EQ(ErrorOf([&] { map.Add("D", "d"); }), "Cannot add, Maximum nuber of elements Reached");
  EXPECT_EQ(map.GetNumberOfElements(), 3);
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(evicted.empty());
  EXPECT_FALSE(map.DelayDownSize());
}

TEST(HashLru, AutoRemoveNeedsTheAccessList) {
  IntMap map(false);
  map.SetMaxElements(1);
  // Without an access list there is no least recently used record to pick, so the setting has no
  // effect and a full table raises.
  map.SetAutoRemove(true);
  map.Add(1, 1);
  EXPECT_EQ(ErrorOf([&] { map.Add(2, 2); }), "Cannot add, Maximum nuber of elements Reached");
  EXPECT_EQ(map.GetNumberOfElements(), 1);
}

TEST(HashLru, EvictionCallbackThatRaisesLeavesFlagsAndLockRestored) {
  IntMap map(true, nullptr, true);
  map.SetMaxElements(2);
  map.SetAutoRemove(true);
  // Record 1 is already out of the table when the callback throws, and 3 has not been added yet,
  // so just record 2 remains.
  map.SetAutoRemoveHandleElementKeyFn([](int32_t&) { throw kov::Exception("boom"); });
  map.Add(1, 1);
  map.Add(2, 2);
  EXPECT_EQ(ErrorOf([&] { map.Add(3, 3); }), "boom");
  EXPECT_FALSE(map.DelayDownSize());
  // The evicted record is gone, the table stays usable from another thread.
  auto other = std::async(std::launch::async, [&] {
    int32_t e;
    return map.Get(2, e) && !map.Get(1, e);
  });
  // A lock still held after the failed Add would keep the other thread waiting, so its answer must
  // arrive within 20 seconds.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(other.get());
  EXPECT_EQ(map.GetNumberOfElements(), 1);
}

// ---- views ----

TEST(HashView, TableWithoutAccessListYieldsNothing) {
  // With no access list there is nothing to walk: both directions return false at once and leave e
  // alone.
  IntMap map(false);
  map.Add(1, 1);
  auto view = map.GetView();
  int32_t e = -1;
  EXPECT_FALSE(view->Next(e));
  EXPECT_FALSE(view->Prior(e));
  EXPECT_EQ(e, -1);
}

TEST(HashView, WalksAccessListBothWaysAndStartsOver) {
  IntMap map(true);
  for (int32_t i : {1, 2, 3}) map.Add(i, i * 10);
  // A step that returns false puts the cursor back in its start state, so the same view can be
  // walked again in either direction.
  auto view = map.GetView();
  EXPECT_EQ(WalkNext<int32_t>(*view), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(WalkNext<int32_t>(*view), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(WalkPrior<int32_t>(*view), (std::vector<int32_t>{30, 20, 10}));
  int32_t e;
  ASSERT_TRUE(view->Next(e));
  ASSERT_TRUE(view->Next(e));
  EXPECT_EQ(e, 20);
  // Abandons the walk halfway; without this call the next element would be 30.
  view->InitialiseCursor();
  ASSERT_TRUE(view->Next(e));
  EXPECT_EQ(e, 10);
  // Each call gives a new, independent view.
  auto second = map.GetView();
  ASSERT_TRUE(second->Prior(e));
  EXPECT_EQ(e, 30);
}

TEST(HashView, FollowsRecordMovedByLookUp) {
  IntMap map(true);
  for (int32_t i : {1, 2, 3}) map.Add(i, i);
  auto view = map.GetView();
  int32_t e;
  ASSERT_TRUE(view->Next(e));  // on 1
  // The cursor stays on record 1, which is now last in the list 2, 3, 1, so no next element
  // follows. Reaching the end also resets the view.
  ASSERT_TRUE(map.Get(1, e));  // 1 becomes most recently used
  EXPECT_FALSE(view->Next(e));
  EXPECT_EQ(WalkNext<int32_t>(*view), (std::vector<int32_t>{2, 3, 1}));
}

TEST(HashView, ElementRemovedUnderTheCursorRaises) {
  IntMap map(true);
  for (int32_t i : {1, 2, 3}) map.Add(i, i);
  auto view = map.GetView();
  int32_t e;
  ASSERT_TRUE(view->Next(e));
  ASSERT_TRUE(view->Next(e));  // on 2
  ASSERT_TRUE(map.Get(2, e, true));
  map.Add(4, 4);  // may reuse the freed record
  // The position remains unusable in both directions until InitialiseCursor is called, and the new
  // record 4 must not be mistaken for the removed 2.
  EXPECT_EQ(ErrorOf([&] { view->Next(e); }),
            "Hash table position refers to a record no longer in the table");
  EXPECT_EQ(ErrorOf([&] { view->Prior(e); }),
            "Hash table position refers to a record no longer in the table");
  view->InitialiseCursor();
  EXPECT_EQ(WalkNext<int32_t>(*view), (std::vector<int32_t>{1, 3, 4}));

  ASSERT_TRUE(view->Next(e));
  // Clear invalidates a cursor standing on a record just as a single removal does.
  map.Clear();
  EXPECT_THROW(view->Next(e), kov::Exception);
}

// ---- clear and element ownership ----

TEST(HashClear, DisposesInBucketOrder) {
  // With 128 buckets, 133 and 261 leave 5, and 300 leaves 44. Buckets are cleared in ascending
  // order and chains from their head, so 261, the last one added to bucket 5, comes first there.
  GHashMap<int32_t, int32_t, IdentityIntHandler> map(true);
  for (int32_t k : {300, 5, 133, 2, 261}) map.Add(k, k);  // 5, 133, 261 share bucket 5
  std::vector<int32_t> seen;
  map.Clear([&](int32_t& e) { seen.push_back(e); });
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 261, 133, 5, 300}));
  EXPECT_EQ(map.GetNumberOfElements(), 0);
  auto view = map.GetView();
  int32_t e;
  EXPECT_FALSE(view->Next(e));
}

TEST(HashClear, CallbackThatRaisesLeavesTheRestInTheTable) {
  GHashMap<int32_t, int32_t, IdentityIntHandler> map(true);
  for (int32_t k : {1, 2, 3, 4}) map.Add(k, k);
  int32_t calls = 0;
  EXPECT_THROW(map.Clear([&](int32_t& e) {
    // A record is taken out before its element reaches the callback: when the second call throws,
    // 1 and 2 are gone while 3 and 4 are still in the table.
    if (++calls == 2) throw kov::Exception("stop at " + std::to_string(e));
  }),
               kov::Exception);
  EXPECT_EQ(map.GetNumberOfElements(), 2);
  int32_t e;
  EXPECT_FALSE(map.Get(1, e));
  EXPECT_FALSE(map.Get(2, e));
  EXPECT_TRUE(map.Get(3, e));
  auto view = map.GetView();
  // The Get above moved 3 behind 4.
  EXPECT_EQ(WalkNext<int32_t>(*view), (std::vector<int32_t>{4, 3}));
}

// A record-cache style table: reference-counted records held by pointer, keyed
// by their ID through a key provider, evicting and clearing through a callback
// that drops the table's reference.
struct CachedRecord {
  int32_t ID = 0;
  // Starts at 1 for the test's own reference; the one for the cache is added before Add and
  // dropped by DerefRecord.
  int32_t refs = 1;
  void DecReference() { --refs; }
};

struct RecordIdProvider : GProvider<CachedRecord*, int32_t> {
  // The table derives the key from the element, so Add takes the record alone.
  static int32_t GetElementKey(CachedRecord* const& r) { return r->ID; }
};

class RecordCache : public GSelfMappingHASHTABLE<CachedRecord*, int32_t, TStandardIntegerHandler,
                                                 RecordIdProvider> {
 public:
  explicit RecordCache(int32_t maxElements, bool shared) : GSelfMappingHASHTABLE(true) {
    SetAutoRemove(true);
    // Covers eviction only. The captured this stays valid because the table that keeps the
    // callback is part of the same object.
    SetAutoRemoveHandleElementKeyFn([this](CachedRecord*& r) { DerefRecord(r); });
    SetMaxElements(maxElements);
    SetThreadSafe(shared);
  }
  // Records still held at the end are not evicted, so they need a Clear with its own callback. It
  // runs here because the callback counts in released, a member of this class that is gone by the
  // time the base destructor runs.
  ~RecordCache() override {
    Clear([this](CachedRecord*& r) { DerefRecord(r); });
  }
  void DerefRecord(CachedRecord*& r) {
    r->DecReference();
    ++released;
  }
  int32_t released = 0;
};

TEST(HashSelfMapping, RecordCacheWithPointerElements) {
  std::vector<CachedRecord> records(5);
  for (int32_t i = 0; i < 5; ++i) records[i].ID = 100 + i;
  {
    RecordCache cache(3, true);
    for (auto& r : records) {
      ++r.refs;  // the cache's reference
      cache.Add(&r);
    }
    // Five adds with room for three evict records 0 and 1, whose count falls from 2 back to 1.
    EXPECT_EQ(cache.GetNumberOfElements(), 3);
    EXPECT_EQ(cache.released, 2);
    EXPECT_EQ(records[0].refs, 1);
    EXPECT_EQ(records[1].refs, 1);
    CachedRecord* found = nullptr;
    ASSERT_TRUE(cache.Get(103, found));
    EXPECT_EQ(found, &records[3]);
  }
  // The cache's destructor has by now dropped the three references it still held.
  for (const auto& r : records) EXPECT_EQ(r.refs, 1) << r.ID;
}

// A structure-holder style map: shared elements released by the callback given
// to Clear at shutdown.
struct Holder {
  int32_t id;
};

TEST(HashSharedElements, ClearReleasesEveryHolder) {
  GHashMap<std::shared_ptr<Holder>, int32_t, TStandardIntegerHandler> map(false);
  std::vector<std::weak_ptr<Holder>> watch;
  for (int32_t i = 0; i < 50; ++i) {
    // The local h goes out of scope in each round, which leaves the table as sole owner; the weak
    // pointers watch without owning.
    auto h = std::make_shared<Holder>(Holder{i});
    watch.push_back(h);
    map.Add(i, h);
  }
  std::shared_ptr<Holder> taken;
  ASSERT_TRUE(map.Get(7, taken, true));
  EXPECT_EQ(taken->id, 7);
  EXPECT_EQ(taken.use_count(), 1);  // the table gave its reference up
  int32_t disposed = 0;
  map.Clear([&](std::shared_ptr<Holder>& h) {
    h.reset();
    ++disposed;
  });
  // 50 less the one removed before. Holder 7 stays alive through taken.
  EXPECT_EQ(disposed, 49);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(watch[i].expired(), i != 7) << i;
}

TEST(HashAllocator, RecordsComeFromTheGivenAllocatorClass) {
  // The counter is static, so it is set to zero here whatever ran before.
  CountingAllocator::live = 0;
  {
    StrMap map(true, &CountingAllocator::Create);
    // The allocator is already created with the size of one record before the first Add.
    EXPECT_EQ(CountingAllocator::lastSize, static_cast<int32_t>(sizeof(StrMap::Record)));
    for (int32_t i = 0; i < 100; ++i) map.Add(std::to_string(i), std::string(40, 'x'));
    EXPECT_EQ(CountingAllocator::live, 100);
    std::string e;
    map.Get("5", e, true);
    EXPECT_EQ(CountingAllocator::live, 99);
    // Destroyed without Clear: the records still go back.
  }
  EXPECT_EQ(CountingAllocator::live, 0);
}

}  // namespace
}  // namespace kov::containers
