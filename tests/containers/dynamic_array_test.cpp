/*
 * Checks GDynArray and the views it hands out. Some tests fill an array with one-letter strings
 * through Fill and read it back through Contents, so a whole state compares as one short word.
 * Others hold shared_ptr elements and read use_count to see when the array lets go of them, or run
 * the array beside a std::vector or the callback quicksort. A view keeps a cursor into its array,
 * so the order of walks, deletions and length changes within a test matters.
 */
#include "containers/dynamic_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "containers/quicksort.h"

namespace kov::containers {
namespace {

std::string Contents(const GDynArray<std::string>& a) {
  std::string s;
  for (int32_t i = 0; i < a.Count(); ++i) s += a.GetItem(i).empty() ? "_" : a.GetItem(i);
  return s;
}

void Fill(GDynArray<std::string>& a, const std::string& letters) {
  for (char c : letters) a.Add(std::string(1, c));
}

// An add doubles the capacity only when the array is full, so five adds give 1, 2, 4, 4, 8: the
// fourth still fits in four slots.
TEST(GDynArray, CapacityDoublesAndHalvesWithTheLength) {
  GDynArray<int> a;
  EXPECT_EQ(a.Capacity(), 0);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(a.AddElement(i));
    capacities.push_back(a.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
  a.SetArrayLength(3);  // 6 < 8 halves once; 6 is not below 4
  EXPECT_EQ(a.Capacity(), 4);
  a.SetArrayLength(1);
  EXPECT_EQ(a.Capacity(), 2);
  EXPECT_EQ(a.GetItem(0), 0);
  // Twice the length is now 0, which is below 2 and then below 1, so halving runs from 2 through 1
  // down to 0.
  a.SetArrayLength(0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Count(), 0);
}

TEST(GDynArray, SetCapacityIsExactAndCutsTheLength) {
  GDynArray<int> a;
  for (int i = 0; i < 5; ++i) a.Add(i);
  a.SetCapacity(3);
  EXPECT_EQ(a.Capacity(), 3);
  EXPECT_EQ(a.ArrayLength(), 3);
  a.Add(3);  // doubles from the capacity set: 3 -> 6
  EXPECT_EQ(a.Capacity(), 6);
  a.SetCapacity(10);
  EXPECT_EQ(a.Count(), 4);
  a.SetArrayLength(2);  // halves while 2 x length stays below: 10 -> 5 -> 2
  EXPECT_EQ(a.Capacity(), 2);
}

// With fill set, the last element moves into the hole: deleting index 1 of abcd gives adc, where
// shifting gives acd. At the last index nothing has to move, so both ways give abc.
TEST(GDynArray, DeleteKeepsOrderOrFillsTheHole) {
  struct Case {
    int32_t index;
    bool fill;
    const char* after;
  } cases[] = {
      {1, false, "acd"}, {1, true, "adc"}, {3, false, "abc"},
      {3, true, "abc"},  {0, true, "dbc"}, {0, false, "bcd"},
  };
  for (const auto& c : cases) {
    GDynArray<std::string> a;
    Fill(a, "abcd");
    a.Delete(c.index, c.fill);
    EXPECT_EQ(Contents(a), c.after) << c.index << " " << c.fill;
  }
}

// Once the array drops its copy, the local variable is the sole owner and use_count falls to 1. A
// copy kept anywhere in the storage would leave it at 2.
TEST(GDynArray, ShorteningReleasesTheRemovedElements) {
  GDynArray<std::shared_ptr<int>> a;
  auto removed = std::make_shared<int>(2);
  a.Add(std::make_shared<int>(1));
  a.Add(removed);
  a.Add(std::make_shared<int>(3));
  a.Delete(1, false);
  EXPECT_EQ(removed.use_count(), 1);
  a.SetArrayLength(3);  // the slot given up comes back empty
  EXPECT_EQ(a.GetItem(2), nullptr);
  EXPECT_EQ(*a.GetItem(1), 3);
}

TEST(GDynArray, RemovalsAtTheEndHalveTheCapacityAndReleaseEachElement) {
  // From 9 elements (capacity 16), length by length down to 0.
  const int32_t expectedCapacities[] = {16, 8, 8, 8, 8, 4, 4, 2, 0};
  for (bool fill : {true, false}) {
    GDynArray<std::shared_ptr<int>> a;
    std::vector<std::shared_ptr<int>> held;
    for (int i = 0; i < 9; ++i) {
      held.push_back(std::make_shared<int>(i));
      a.Add(held.back());
    }
    ASSERT_EQ(a.Capacity(), 16);
    // Each round deletes the last index. The capacity halves when twice the new length falls below
    // it: at length 7, 14 < 16 gives 8; at 4, 8 is not below 8, so it stays; at 3, 6 < 8 gives 4.
    for (int32_t length = 8; length >= 0; --length) {
      a.Delete(length, fill);
      EXPECT_EQ(a.Count(), length);
      EXPECT_EQ(a.Capacity(), expectedCapacities[8 - length]) << length << " " << fill;
      EXPECT_EQ(held[length].use_count(), 1) << length << " " << fill;
      for (int32_t i = 0; i < length; ++i) EXPECT_EQ(held[i].use_count(), 2);
    }
  }
}

TEST(GDynArray, AnEventOfForEachMayAddTheElementItIsGiven) {
  GDynArray<std::string> a;
  Fill(a, "ab");  // full: each add below moves the storage
  ASSERT_EQ(a.Capacity(), a.Count());
  // The lambda passes its reference straight to Add, which may thus receive an element of the
  // array it is growing and must not lose the value when the storage moves. The walk covers the
  // two elements present at the start; visiting added ones too would never end.
  a.ForEach([&](const std::string& s) { a.Add(s); });
  EXPECT_EQ(Contents(a), "abab");
  EXPECT_EQ(a.Capacity(), 4);
}

TEST(GDynArray, BehavesLikeAVectorUnderRandomEdits) {
  std::mt19937 gen(3);
  GDynArray<int> a;
  std::vector<int> model;
  for (int step = 0; step < 3000; ++step) {
    // Values 0 to 4 add, 5 and 6 delete with fill, 7 and 8 delete with a shift, and 9 shortens. An
    // empty model forces an add, since no index could be drawn.
    const int op = std::uniform_int_distribution<int>(0, 9)(gen);
    if (op < 5 || model.empty()) {
      a.Add(step);
      model.push_back(step);
    } else if (op < 9) {
      const int i = std::uniform_int_distribution<int>(0, int(model.size()) - 1)(gen);
      const bool fill = op < 7;
      a.Delete(i, fill);
      // The model mirrors both deletions: a swap puts the last element into the hole, a rotation
      // carries the deleted one to the end past the others, and pop_back then drops it.
      if (fill) {
        std::swap(model[i], model.back());
      } else {
        std::rotate(model.begin() + i, model.begin() + i + 1, model.end());
      }
      model.pop_back();
    } else {
      const int n = std::uniform_int_distribution<int>(0, int(model.size()))(gen);
      a.SetArrayLength(n);
      model.resize(n);
    }
    ASSERT_EQ(a.Count(), int32_t(model.size()));
    ASSERT_GE(a.Capacity(), a.Count());
    // Growth and shrinking keep the capacity within twice the length.
    if (a.Count() > 0) {
      // Growth turns a full array of n into capacity 2n at length n + 1, and halving stops once
      // twice the length reaches the capacity, so the bound holds after either.
      ASSERT_LE(a.Capacity(), 2 * a.Count());
    }
  }
  for (int32_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a.GetItem(i), model[i]);
}

TEST(GDynArray, IndexMisuseRaises) {
  GDynArray<int> a;
  a.Add(1);
  a.Add(2);
  // The calls share one two-element array, which must come through unchanged. Index 2 is the first
  // past the end, so it tests the boundary, and each message must name the offending value.
  struct Case {
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {[&] { a.GetItem(2); }, "Array index out of bounds (2)"},
      {[&] { a.GetItem(-1); }, "Array index out of bounds (-1)"},
      {[&] { a.SetItem(3, 0); }, "Array index out of bounds (3)"},
      {[&] { a.Exchange(0, 2); }, "Array index out of bounds (2)"},
      {[&] { a.Delete(2, true); }, "Array index out of bounds (2)"},
      {[&] { a.SetArrayLength(-1); }, "Array length out of bounds (-1)"},
      {[&] { a.SetCapacity(-2); }, "Array capacity out of bounds (-2)"},
      {[&] { a.GetView(-1, 5); }, "Array index out of bounds (-1)"},
      {[&] { a.SortBetween(0, 2, [](int x, int y) { return x - y; }); },
       "Array index out of bounds (2)"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(a.GetItem(0), 1);
}

TEST(GDynArray, ForEachAndClearVisitFromIndexZero) {
  GDynArray<std::string> a;
  Fill(a, "abc");
  std::string seen;
  a.ForEach([&](const std::string& s) { seen += s; });
  EXPECT_EQ(seen, "abc");
  EXPECT_THROW(a.ForEach(nullptr), Exception);

  int raised = 0;
  a.SetOnElementDeleted([&](const std::string&) { ++raised; });
  // The last element c fills slot 0, leaving cb, and clear hands the elements out from index 0.
  a.Delete(0, true);
  std::string disposed;
  a.clear([&](const std::string& s) { disposed += s; });
  EXPECT_EQ(disposed, "cb");
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(raised, 0);  // held for users, not raised by the array
  EXPECT_TRUE(static_cast<bool>(a.OnElementDeleted()));
  a.ForEach(nullptr);  // nothing to call
  Fill(a, "xy");
  a.clear();
  EXPECT_EQ(a.Count(), 0);
}

struct Keyed {
  int key = 0;
  int id = 0;
};

// The sort is not stable: the elements with key 1 come out as ids 3, 1 although 1 was added first.
// Checking ids catches a change in partitioning that a check of the keys would miss.
TEST(GDynArray, SortLeavesEqualElementsInTheOrderItsExchangesGive) {
  GDynArray<Keyed> a;
  for (Keyed k : {Keyed{2, 0}, Keyed{1, 1}, Keyed{2, 2}, Keyed{1, 3}}) a.Add(k);
  a.Sort([](const Keyed& x, const Keyed& y) { return x.key - y.key; });
  std::vector<int> ids;
  for (int32_t i = 0; i < a.Count(); ++i) ids.push_back(a.GetItem(i).id);
  EXPECT_EQ(ids, (std::vector<int>{3, 1, 0, 2}));
}

TEST(GDynArray, SortMatchesTheCallbackQuicksortWithoutShuffle) {
  // Same partitioning as the callback sort: same comparisons, same final order
  // of equal keys.
  std::mt19937 gen(5);
  for (int n : {2, 3, 9, 100, 500}) {
    std::vector<Keyed> items(n);
    // Keys run from 0 to n / 3, so duplicates are certain: nine elements share at most four keys,
    // and for n = 2 both keys are 0.
    for (int i = 0; i < n; ++i) items[i] = {std::uniform_int_distribution<int>(0, n / 3)(gen), i};
    GDynArray<Keyed> a;
    for (const auto& k : items) a.Add(k);
    int arrayCompares = 0;
    a.Sort([&](const Keyed& x, const Keyed& y) {
      ++arrayCompares;
      return x.key - y.key;
    });

    int objectCompares = 0;
    TQuickSortObject s;
    // Shuffling would change both the comparisons made and the order of equal keys, so it must be
    // off for the two sorts to be comparable.
    s.DoShuffle = false;
    s.StartPosition = 0;
    s.EndPosition = n - 1;
    s.ComparisonFunction = [&](int32_t i, int32_t j) {
      ++objectCompares;
      const int d = items[i].key - items[j].key;
      return d < 0 ? TComparisonResult::LessThan
                   : (d > 0 ? TComparisonResult::GreaterThan : TComparisonResult::Equal);
    };
    s.SwapProcedure = [&](int32_t i, int32_t j) { std::swap(items[i], items[j]); };
    s.Sort();

    EXPECT_EQ(arrayCompares, objectCompares) << n;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(a.GetItem(i).id, items[i].id) << n << " at " << i;
      if (i > 0) {
        EXPECT_LE(a.GetItem(i - 1).key, a.GetItem(i).key);
      }
    }
  }
}

// Comparisons of every kind a sort accepts: each is called with the same
// pairs in the same order and leaves the same order of equal keys.
std::vector<std::pair<int, int>>* gComparedIds = nullptr;
int32_t CompareKeysRecorded(const Keyed& x, const Keyed& y) {
  gComparedIds->emplace_back(x.id, y.id);
  return x.key - y.key;
}

TEST(GDynArray, EveryKindOfComparisonSortsAlike) {
  struct KeyOrder {
    // A pointer, so that copies of the function object, such as the one stored in an
    // ArrayElementCompareFn, write to the same log.
    std::vector<std::pair<int, int>>* log;
    int32_t operator()(const Keyed& x, const Keyed& y) {
      log->emplace_back(x.id, y.id);
      return x.key - y.key;
    }
  };
  std::vector<Keyed> items;
  std::mt19937 gen(11);
  for (int i = 0; i < 60; ++i) items.push_back({std::uniform_int_distribution<int>(0, 9)(gen), i});

  using Log = std::vector<std::pair<int, int>>;
  const std::function<void(GDynArray<Keyed>&, Log&)> sorts[] = {
      [](GDynArray<Keyed>& a, Log& log) {  // a lambda
        a.Sort([&](const Keyed& x, const Keyed& y) {
          log.emplace_back(x.id, y.id);
          return x.key - y.key;
        });
      },
      [](GDynArray<Keyed>& a, Log& log) {  // the callback type
        const ArrayElementCompareFn<Keyed> compare = KeyOrder{&log};
        a.Sort(compare);
      },
      [](GDynArray<Keyed>& a, Log& log) {  // a function object, through SortBetween
        a.SortBetween(0, a.Count() - 1, KeyOrder{&log});
      },
      [](GDynArray<Keyed>& a, Log& log) {  // a function pointer
        // A plain function pointer carries no state, so the log has to be set here before the sort
        // starts.
        gComparedIds = &log;
        a.Sort(&CompareKeysRecorded);
        gComparedIds = nullptr;
      },
  };
  Log firstLog;
  std::vector<int> firstOrder;
  // The first sort sets the reference; the others must match it pair by pair, with sixty elements
  // sharing at most ten keys.
  for (size_t k = 0; k < std::size(sorts); ++k) {
    GDynArray<Keyed> a;
    for (const auto& item : items) a.Add(item);
    Log log;
    sorts[k](a, log);
    std::vector<int> order;
    for (int32_t i = 0; i < a.Count(); ++i) order.push_back(a.GetItem(i).id);
    if (k == 0) {
      firstLog = log;
      firstOrder = order;
      EXPECT_FALSE(log.empty());
    } else {
      EXPECT_EQ(log, firstLog) << "sort " << k;
      EXPECT_EQ(order, firstOrder) << "sort " << k;
    }
  }

  GDynArray<int> a;
  a.Add(2);
  a.Add(1);
  int32_t (*noCompare)(const int&, const int&) = nullptr;
  EXPECT_THROW(a.Sort(noCompare), Exception);
  EXPECT_THROW(a.SortBetween(0, 1, ArrayElementCompareFn<int>()), Exception);
  EXPECT_EQ(a.GetItem(0), 2);
}

// With fewer than two elements there is nothing to compare, so a null comparison is accepted; the
// second element makes the same call raise.
TEST(GDynArray, ShortArraysCallNoComparison) {
  GDynArray<int> a;
  a.Sort(nullptr);
  a.Add(1);
  a.Sort(nullptr);
  a.Add(0);
  EXPECT_THROW(a.Sort(nullptr), Exception);
  a.Sort([](int x, int y) { return x - y; });
  EXPECT_EQ(a.GetItem(0), 0);
}

// ---- views ----

class ArrayView : public ::testing::Test {
 protected:
  // Joins what the view returns until it reports the end; the limit stops a walk that fails to
  // end. Reaching the end lets the next Walk on the same view start over in either direction.
  std::string Walk(IGDynArrayView<std::string>& v, bool forward, int limit = 20) {
    std::string out, e;
    while (limit-- > 0 && (forward ? v.Next(e) : v.Prior(e))) out += e;
    return out;
  }
  GDynArray<std::string> a;
};

TEST_F(ArrayView, WalksTheWholeArrayAndStartsOver) {
  Fill(a, "abc");
  auto v = a.GetView(0, INT32_MAX);
  std::string e;
  EXPECT_FALSE(v->Current(e));
  EXPECT_EQ(Walk(*v, true), "abc");
  EXPECT_FALSE(v->Current(e));
  ASSERT_TRUE(v->Next(e));  // after the end, the next step starts over
  EXPECT_EQ(e, "a");
  ASSERT_TRUE(v->Current(e));
  EXPECT_EQ(e, "a");
  // The cursor stands on a; the reset makes Prior start from the last element instead of stepping
  // back from there.
  v->InitialiseCursor();
  EXPECT_EQ(Walk(*v, false), "cba");
  EXPECT_EQ(v->GetMethod(), v->GetMethod());
}

TEST_F(ArrayView, RangesAreHalfOpenInBothDirections) {
  Fill(a, "abcdef");
  struct Case {
    int32_t start, end;
    const char* forward;
    const char* backward;
  } cases[] = {
      {0, INT32_MAX, "abcdef", "fedcba"},
      {1, 4, "bcd", "dcb"},
      {2, 3, "c", "c"},
      {3, 3, "", ""},
      {4, 2, "", ""},
      {5, 100, "f", "f"},
      {6, 100, "", ""},
      {0, 0, "", ""},
  };
  for (const auto& c : cases) {
    // An end past the array is cut to its length, so 5..100 over six letters gives f. A start at
    // or past the end, as in 3..3, 4..2 or 6..100, gives an empty walk, not an error.
    auto v = a.GetView(c.start, c.end);
    EXPECT_EQ(Walk(*v, true), c.forward) << c.start << ".." << c.end;
    EXPECT_EQ(Walk(*v, false), c.backward) << c.start << ".." << c.end;
  }
}

TEST_F(ArrayView, FilterSkipsRejectedElements) {
  Fill(a, "aBcDe");
  auto v = a.GetView(0, INT32_MAX);
  // Capitals have smaller codes than 'a' (B is 66, a is 97), so B and D are skipped in both
  // directions.
  v->SetFilter([](const std::string& s) { return s[0] >= 'a'; });
  EXPECT_EQ(Walk(*v, true), "ace");
  EXPECT_EQ(Walk(*v, false), "eca");
  EXPECT_TRUE(static_cast<bool>(v->GetFilter()));
  v->SetFilter(nullptr);  // an empty filter accepts every element
  EXPECT_EQ(Walk(*v, true), "aBcDe");
}

TEST_F(ArrayView, DeleteWithReorderEmptiesTheArray) {
  Fill(a, "abc");
  auto v = a.GetView(0, INT32_MAX);
  EXPECT_TRUE(v->GetReorderToFillHoles());
  std::string e, removed;
  while (v->Delete(e)) removed += e;
  EXPECT_EQ(removed, "acb");  // each moved last element is visited next
  EXPECT_EQ(a.Count(), 0);
}

TEST_F(ArrayView, DeleteWithoutReorderLeavesNullElements) {
  Fill(a, "abc");
  // Marks the slots of deleted elements. Without reordering the length stays 3 and the cursor
  // moves on, so three deletions leave three marks.
  a.NullElement = "-";
  auto v = a.GetView(0, INT32_MAX);
  v->SetReorderToFillHoles(false);
  std::string e, removed;
  while (v->Delete(e)) removed += e;
  EXPECT_EQ(removed, "abc");
  EXPECT_EQ(Contents(a), "---");
}

TEST_F(ArrayView, FilteredDeleteVisitsTheMovedElementNext) {
  Fill(a, "abcd");
  auto v = a.GetView(0, INT32_MAX);
  // Current does not apply the filter: after d fills b's slot at index 1, the cursor stands at
  // index 0 on a, which the filter rejects. Next then finds d and skips c.
  v->SetFilter([](const std::string& s) { return s != "a" && s != "c"; });
  std::string e;
  ASSERT_TRUE(v->Delete(e));
  EXPECT_EQ(e, "b");
  EXPECT_EQ(Contents(a), "adc");
  ASSERT_TRUE(v->Current(e));  // the cursor stepped back onto a
  EXPECT_EQ(e, "a");
  ASSERT_TRUE(v->Next(e));
  EXPECT_EQ(e, "d");
  EXPECT_FALSE(v->Next(e));
}

TEST_F(ArrayView, ReadingWhereDeletionsLeftTheCursorRaises) {
  Fill(a, "abcd");
  auto v = a.GetView(0, INT32_MAX);
  std::string e;
  for (int i = 0; i < 4; ++i) v->Next(e);  // on d
  // The cursor keeps index 3 while the length drops to 2. Prior would land on index 2, still
  // outside, so it raises; Next runs off the end and allows a fresh start.
  a.SetArrayLength(2);
  EXPECT_THROW(v->Current(e), Exception);
  EXPECT_THROW(v->Prior(e), Exception);
  EXPECT_FALSE(v->Next(e));  // leaves the array without reading
  EXPECT_EQ(Walk(*v, true), "ab");

  // Deleting at the start steps the cursor back before the array.
  auto d = a.GetView(0, INT32_MAX);
  ASSERT_TRUE(d->Delete(e));
  EXPECT_THROW(d->Current(e), Exception);
  ASSERT_TRUE(d->Next(e));
  EXPECT_EQ(e, "b");
}

TEST_F(ArrayView, RaisesWhenItsArrayIsGone) {
  // Declared outside the block so that the view outlives the array. Holding a view does not keep
  // the array alive, so the view must notice the loss and raise.
  std::shared_ptr<IGDynArrayView<int>> v;
  {
    GDynArray<int> gone;
    gone.Add(1);
    v = gone.GetView(0, INT32_MAX);
  }
  int e = 0;
  EXPECT_THROW(v->Next(e), Exception);
  EXPECT_THROW(v->Current(e), Exception);
  EXPECT_THROW(v->Delete(e), Exception);
}

}  // namespace
}  // namespace kov::containers
