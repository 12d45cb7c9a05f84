/*
 * Tests TArray, which holds object pointers at positions counted from 1, deletes them unless
 * ownership is switched off, and keeps a flag telling whether they are in order. Changes to the
 * contents update that flag, the sorts set it, and BinarySearch raises without it unless the array
 * is empty. Most elements are Tracked objects, whose count of live instances reveals leaks and
 * early deletion. Their tags record the order of insertion, which tells equal keys apart after a
 * sort.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "containers/objlib/objlib_array.h"
#include "containers/objlib/objlib_errors.h"
#include "objlib_test_support.h"

namespace kov::containers {
namespace {

using objlib_test::CompareTracked;
using objlib_test::KeyOf;
using objlib_test::Keys;
using objlib_test::Other;
using objlib_test::Put;
using objlib_test::TagOf;
using objlib_test::Tracked;

class ObjLibArray : public ::testing::Test {
 protected:
  // A test's locals, arrays included, are destroyed before TearDown runs, so a count above zero
  // here means that an element was not released.
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "an element leaked or was kept"; }

  static std::unique_ptr<TArray> Make(std::vector<int> keys, TArrayIndex capacity = 100,
                                      TArrayIndex delta = 10) {
    auto a = std::make_unique<TArray>(Tracked::ClassInfo(), &CompareTracked, capacity, delta);
    // Tags run from 1 in insertion order and so equal the original positions.
    for (size_t i = 0; i < keys.size(); ++i)
      Put(*a, std::make_unique<Tracked>(keys[i], int(i + 1)));
    return a;
  }

  static std::vector<int> Tags(const TArray& a) {
    std::vector<int> out;
    for (int32_t i = 1; i <= a.Size(); ++i) out.push_back(TagOf(a.GetObj(i)));
    return out;
  }
};

TEST_F(ObjLibArray, CapacityDeltaAndTheSizeLimit) {
  try {
    TArray bad(Tracked::ClassInfo(), &CompareTracked, 0, 5);
    ADD_FAILURE();
  } catch (const EInvalidArrayCapacity& e) {
    EXPECT_EQ(e.Message(), "Invalid array capacity in TArray");
  }

  // Delta 0 forbids growth, so the third insert fails. TearDown also notices if the refused
  // element leaks.
  auto fixed = Make({1, 2}, 2, 0);
  try {
    Put(*fixed, std::make_unique<Tracked>(3));
    ADD_FAILURE();
  } catch (const EContainerIsFull& e) {
    EXPECT_EQ(e.Message(), "Container is full YO!");
  }
  EXPECT_EQ(fixed->Size(), 2);

  // Full at 2, the array grows by its delta of 3 to 5 slots.
  auto growing = Make({1, 2}, 2, 3);
  EXPECT_EQ(growing->FreeSpace(), 0);
  Put(*growing, std::make_unique<Tracked>(3));
  EXPECT_EQ(growing->Capacity(), 5);
  EXPECT_EQ(growing->FreeSpace(), 2);
  EXPECT_EQ(Keys(*growing), (std::vector<int>{1, 2, 3}));

  growing->SetCapacity(5);  // the same capacity: nothing happens
  EXPECT_THROW(growing->SetCapacity(0), EInvalidArrayCapacity);
  // Fewer slots than the three elements held are refused; exactly three are accepted below.
  try {
    growing->SetCapacity(2);
    ADD_FAILURE();
  } catch (const ENewArraySizeTooSmall& e) {
    EXPECT_EQ(e.Message(), "TArray new size is too small");
  }
  growing->SetCapacity(3);
  EXPECT_EQ(growing->Capacity(), 3);
  EXPECT_EQ(Keys(*growing), (std::vector<int>{1, 2, 3}));
}

TEST_F(ObjLibArray, GrowthStopsAt16379Elements) {
  TArray a(TIntegerBucket::ClassInfo(), &CompareIntegerBucket, 16378, 10);
  for (int i = 0; i < 16378; ++i) a.Insert(std::make_unique<TIntegerBucket>(i).release());
  // 16378 + 10 would be 16388, but growth is cut at the limit of 16379 elements, which leaves room
  // for just this one.
  a.Insert(std::make_unique<TIntegerBucket>(0).release());
  EXPECT_EQ(a.Capacity(), 16379);  // not 16388
  // A stack object can be offered because Insert raises before taking it over; an accepted one
  // would be deleted by the array.
  TIntegerBucket extra(1);
  EXPECT_THROW(a.Insert(&extra), EContainerIsFull);

  a.SetCapacity(20000);  // no upper bound on the capacity itself, but still 16379 elements
  EXPECT_EQ(a.Capacity(), 20000);
  EXPECT_THROW(a.Insert(&extra), EContainerIsFull);
  EXPECT_EQ(a.Size(), 16379);
}

TEST_F(ObjLibArray, IndexChecksAndTypeChecks) {
  auto a = Make({1, 2, 3});
  // Valid positions are 1 to 3 here, so 0 is out of range as well as 4.
  for (int32_t bad : {0, 4, -1}) {
    EXPECT_THROW(a->GetObj(bad), EInvalidIndex) << bad;
    EXPECT_THROW(a->Delete(bad), EInvalidIndex) << bad;
    EXPECT_THROW(a->Swap(1, bad), EInvalidIndex) << bad;
  }
  // Null and an object of another class are turned down before anything changes, so the contents
  // survive and the stack object does not become owned.
  Other other;
  EXPECT_THROW(a->Insert(nullptr), EInvalidObjectType);
  EXPECT_THROW(a->Insert(&other), EInvalidObjectType);
  EXPECT_THROW(a->SetObj(1, &other), EInvalidObjectType);
  EXPECT_THROW(a->LinearSearch(&other), EInvalidObjectType);
  EXPECT_THROW(a->BinarySearch(&other), EInvalidObjectType);
  EXPECT_EQ(Keys(*a), (std::vector<int>{1, 2, 3}));
}

TEST_F(ObjLibArray, SortedFlagFollowsEveryChange) {
  auto a = Make({1, 2, 3});
  EXPECT_TRUE(a->Sorted());
  Tracked two(2);
  EXPECT_EQ(a->BinarySearch(&two), 2);

  auto b = Make({3, 1});
  EXPECT_FALSE(b->Sorted());
  try {
    b->BinarySearch(&two);
    ADD_FAILURE();
  } catch (const EArrayNotSorted& e) {
    EXPECT_EQ(e.Message(), "TArray is not sorted");
  }
  b->ShellSort();
  EXPECT_TRUE(b->Sorted());
  // 2 is missing from 1, 3. Not found is reported as 0, which is not a valid position.
  EXPECT_EQ(b->BinarySearch(&two), 0);

  // Deleting position 1 moves the last element into it.
  a->Delete(1);
  EXPECT_EQ(Keys(*a), (std::vector<int>{3, 2}));
  EXPECT_FALSE(a->Sorted());
  a->Delete(2);
  EXPECT_TRUE(a->Sorted());  // fewer than two elements

  auto c = Make({1, 2, 2, 3});
  c->Swap(2, 3);  // equal elements
  EXPECT_TRUE(c->Sorted());
  c->Swap(1, 4);
  EXPECT_FALSE(c->Sorted());

  auto d = Make({1, 5, 9});
  // A replacement is checked against its neighbours: 1 7 9 is in order, 1 10 9 is not.
  d->SetObj(2, std::make_unique<Tracked>(7).release());
  EXPECT_TRUE(d->Sorted());
  d->SetObj(2, std::make_unique<Tracked>(10).release());
  EXPECT_FALSE(d->Sorted());
  d->QuickSort();
  EXPECT_TRUE(d->Sorted());
  EXPECT_EQ(Keys(*d), (std::vector<int>{1, 9, 10}));
  // Setting a compare function voids the known order, even when it is the same function as before.
  d->SetCompareFunc(&CompareTracked);
  EXPECT_FALSE(d->Sorted());
  d->Clear();
  EXPECT_TRUE(d->Sorted());

  TArray empty(Tracked::ClassInfo(), &CompareTracked, 4, 0);
  // The flag drops on an empty array too.
  empty.SetCompareFunc(&CompareTracked);
  EXPECT_FALSE(empty.Sorted());
  EXPECT_EQ(empty.BinarySearch(&two), 0);  // empty: no error whatever the flag
}

TEST_F(ObjLibArray, SortedFlagChecksBothNeighboursOfAnInnerChange) {
  struct Case {
    std::vector<int> keys;
    int32_t deleted;
    bool sortedAfter;
  } cases[] = {
      {{1, 2, 3, 4}, 2, false},  // 4 moves to position 2: 1 4 3
      {{1, 2, 3, 3}, 2, true},   // 1 3 3
      {{1, 2, 3, 4}, 4, true},   // last position: no check
      {{2, 2, 2, 1}, 1, true},   // 1 2 2
  };
  for (const Case& c : cases) {
    auto a = Make(c.keys);
    // Sorting first means that the deleted position refers to the sorted keys. The last row
    // becomes 1 2 2 2, and deleting position 1 moves a 2 there, leaving 2 2 2.
    a->ShellSort();
    a->Delete(c.deleted);
    EXPECT_EQ(a->Sorted(), c.sortedAfter) << c.deleted;
  }
}

TEST_F(ObjLibArray, LinearSearchFindsTheFirstEqualElement) {
  auto a = Make({4, 2, 7, 2});
  Tracked two(2), nine(9);
  // Key 2 sits at positions 2 and 4, and the search needs no sorted array to return the first.
  EXPECT_EQ(a->LinearSearch(&two), 2);
  EXPECT_EQ(a->LinearSearch(&nine), 0);
  TArray empty(Tracked::ClassInfo(), &CompareTracked, 1, 1);
  EXPECT_EQ(empty.LinearSearch(&two), 0);
}

TEST_F(ObjLibArray, LinearSearchPassesTheElementFirst) {
  // Static, so that the lambda below can use it without a capture.
  static std::vector<int> lhsKeys;
  lhsKeys.clear();
  TArray a(
      Tracked::ClassInfo(),
      [](const TObject* l, const TObject*) {
        lhsKeys.push_back(KeyOf(l));
        return cmpLess;
      },
      4, 0);
  Put(a, std::make_unique<Tracked>(1));
  Put(a, std::make_unique<Tracked>(2));
  // Inserting may call the compare function as well, to keep the sorted flag right; those calls
  // are discarded.
  lhsKeys.clear();
  Tracked probe(99);
  // The function does not answer equal, so the search goes through both elements. The probe's key
  // 99 must not turn up on the left.
  a.LinearSearch(&probe);
  EXPECT_EQ(lhsKeys, (std::vector<int>{1, 2}));
}

TEST_F(ObjLibArray, SortsStayInBoundsWithACompareFunctionThatFindsEverythingLess) {
  auto a = Make({3, 1, 2, 5, 4, 9, 8, 7});
  // Each comparison now says less, so a scan that relied on meeting an equal or greater element
  // would run off the array. Flag and size are all that is checked, as such a function defines no
  // order.
  a->SetCompareFunc(&CompareLess);
  a->QuickSort();
  a->ShellSort();
  EXPECT_TRUE(a->Sorted());
  EXPECT_EQ(a->Size(), 8);
}

// Expected orders of equal keys (by insertion tag) worked out independently from
// the sorts' definitions; binary search over duplicates depends on them.
TEST_F(ObjLibArray, SortsLeaveEqualElementsInTheirDefinedOrder) {
  const std::vector<int> dups = {5, 3, 5, 1, 3, 5, 2, 3, 1, 5, 4, 3};
  const std::vector<int> mixed = {9, 4, 7, 4, 1, 8, 4, 2, 9, 6, 3, 4, 7,
                                  0, 5, 4, 8, 2, 6, 1, 4, 9, 3, 7, 4};
  struct Case {
    const std::vector<int>* keys;
    bool quick;
    // A tag is the position in the original list: in the first row, tags 4 and 9 are the two
    // elements with key 1.
    std::vector<int> tags;
  } cases[] = {
      {&dups, false, {4, 9, 7, 2, 5, 12, 8, 11, 1, 3, 10, 6}},
      {&dups, true, {4, 9, 7, 12, 5, 8, 2, 11, 6, 10, 3, 1}},
      {&mixed, false, {14, 5,  20, 18, 8, 11, 23, 25, 4,  21, 7, 12, 16,
                       2,  15, 19, 10, 3, 24, 13, 6,  17, 22, 9, 1}},
      {&mixed, true, {14, 5,  20, 8,  18, 23, 11, 4,  21, 12, 25, 16, 2,
                      7,  15, 10, 19, 13, 3,  24, 17, 6,  22, 1,  9}},
  };
  for (const Case& c : cases) {
    auto a = Make(*c.keys);
    c.quick ? a->QuickSort() : a->ShellSort();
    EXPECT_EQ(Tags(*a), c.tags) << (c.quick ? "quick" : "shell") << " " << c.keys->size();
  }
  auto a = Make(dups);
  a->QuickSort();
  Tracked three(3);
  const int32_t at = a->BinarySearch(&three);
  // After the quick sort the threes fill positions 4 to 7. The search lands on 6, not on the first
  // of them, so the result depends on the order of probing and the tag found there on the sort.
  EXPECT_EQ(at, 6);
  EXPECT_EQ(TagOf(a->GetObj(at)), 8);
}

TEST_F(ObjLibArray, SortsAgreeWithStdSortOnKeys) {
  uint32_t seed = 7;
  for (int size : {0, 1, 2, 6, 7, 8, 31, 200, 1000}) {
    // Range 3 yields long runs of equal keys, range 1000 mostly distinct ones in the smaller
    // sizes.
    for (int range : {3, 1000}) {
      std::vector<int> keys;
      for (int i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps around in a defined way, so the keys are the same on each run;
        // the shift drops the less random low bits.
        seed = seed * 1664525u + 1013904223u;
        keys.push_back(int((seed >> 8) % uint32_t(range)));
      }
      std::vector<int> expected = keys;
      std::sort(expected.begin(), expected.end());
      // Capacity 2000 holds even the largest case, so the delta of 0 does not get in the way.
      auto q = Make(keys, 2000, 0);
      q->QuickSort();
      EXPECT_EQ(Keys(*q), expected) << size;
      auto s = Make(keys, 2000, 0);
      s->ShellSort();
      EXPECT_EQ(Keys(*s), expected) << size;
      // Already sorted and reverse-sorted inputs as well.
      q->QuickSort();
      EXPECT_EQ(Keys(*q), expected);
      std::vector<int> reversed(expected.rbegin(), expected.rend());
      auto r = Make(reversed, 2000, 0);
      r->QuickSort();
      EXPECT_EQ(Keys(*r), expected);
    }
  }
}

TEST_F(ObjLibArray, OwnershipAndReplacement) {
  auto kept = std::make_unique<Tracked>(1);
  {
    TArray a(Tracked::ClassInfo(), &CompareTracked, 2, 0);
    // Without ownership neither Delete nor the destructor frees the element, so kept can be
    // inserted a second time and is still alive after the block.
    a.SetOwnership(false);
    a.Insert(kept.get());
    a.Delete(1);
    a.Insert(kept.get());
  }
  EXPECT_EQ(Tracked::live, 1);
  kept.reset();

  auto a = Make({1, 2});
  a->SetObj(1, a->GetObj(1));  // storing the same element keeps it alive
  EXPECT_EQ(Tracked::live, 2);
  // The old element is deleted as the new one comes in, so the count stays at 2.
  a->SetObj(1, std::make_unique<Tracked>(0).release());
  EXPECT_EQ(Tracked::live, 2);
  a->Delete(1);
  EXPECT_EQ(Tracked::live, 1);
  std::vector<int> seen;
  // After the replacement and the delete just key 2 remains; the 100 is passed through to the
  // callback as its second argument, giving 102.
  a->ForEachCallMethod([&](TObject* o, int32_t d) { seen.push_back(KeyOf(o) + d); }, 100);
  EXPECT_EQ(seen, (std::vector<int>{102}));
  a->Clear();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(a->Capacity(), 100);  // slots stay allocated
}

}  // namespace
}  // namespace kov::containers
