/*
 * Tests the quicksort that works purely on positions: it reaches the data only through a
 * comparison and a swap callback, so the tests can observe it completely by logging those calls.
 * Recorder owns the values and the log, and its callbacks are plugged either into a
 * TQuickSortObject or into the free Sort procedure. Tests that expect an exact call sequence turn
 * the shuffle off, while the others check what holds for any shuffle. The last tests compare the
 * free procedure's calls with those of the sort object.
 */
#include "containers/quicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kov::containers {
namespace {

using Pair = std::pair<int32_t, int32_t>;

// Sorts a vector of ints through the callbacks and records every call.
struct Recorder {
  explicit Recorder(std::vector<int> v = {}) : values(std::move(v)) {}
  std::vector<int> values;
  std::vector<std::string> log;  // "c(i,j)", "s(i,j)" and "p" in call order
  std::vector<Pair> compares;
  std::vector<Pair> swaps;

  // The returned callback captures this, so the Recorder must stay in place and outlive the sort
  // that uses it.
  TComparisonFunction Compare() {
    return [this](int32_t i, int32_t j) {
      compares.emplace_back(i, j);
      log.push_back("c(" + std::to_string(i) + "," + std::to_string(j) + ")");
      // The call is logged before the lookup, and at() throws for a position outside the vector,
      // so a stray index fails the test instead of reading foreign memory.
      const int a = values.at(i), b = values.at(j);
      return a < b ? TComparisonResult::LessThan
                   : (a > b ? TComparisonResult::GreaterThan : TComparisonResult::Equal);
    };
  }
  TSwapProcedure Swap() {
    // Swaps of a position with itself are recorded too, because the sort does make them and the
    // expected sequences include them.
    return [this](int32_t i, int32_t j) {
      swaps.emplace_back(i, j);
      log.push_back("s(" + std::to_string(i) + "," + std::to_string(j) + ")");
      std::swap(values.at(i), values.at(j));
    };
  }
  // The end position is inclusive. DoShuffle is left as the object has it, so a test that needs a
  // fixed call order must switch it off itself.
  void Configure(TSortObject& s, int32_t start, int32_t end) {
    s.StartPosition = start;
    s.EndPosition = end;
    s.ComparisonFunction = Compare();
    s.SwapProcedure = Swap();
  }
};

TEST(QuickSortObject, WorkedExampleCallSequence) {
  // The pivot starts at the middle, (0+3)/2 = 1, with value 3. The scans stop at 0 (5 > 3) and 3
  // (1 < 3), and the swap gives 1,3,9,5. Next both scans meet at 1 and swap it with itself,
  // leaving only 2..3 to sort. There the pivot is position 2 with value 9, and swapping 2 and 3
  // gives 1,3,5,9.
  Recorder r({5, 3, 9, 1});
  TQuickSortObject s;
  r.Configure(s, 0, 3);
  s.DoShuffle = false;
  s.OnPartialIteration = [&] { r.log.push_back("p"); };
  s.Sort();
  EXPECT_EQ(r.values, (std::vector<int>{1, 3, 5, 9}));
  EXPECT_EQ(r.compares.size(), 7u);
  EXPECT_EQ(r.swaps, (std::vector<Pair>{{0, 3}, {1, 1}, {2, 3}}));
  // Traced by hand: the pivot position follows its element; the partial
  // iteration callback comes after each partitioning step, before recursion.
  EXPECT_EQ(r.log,
            (std::vector<std::string>{"c(0,1)", "c(3,1)", "s(0,3)", "c(1,1)", "c(2,1)", "c(1,1)",
                                      "s(1,1)", "p", "c(2,2)", "c(3,2)", "s(2,3)", "p"}));
}

TEST(QuickSortObject, TwoOrderedElementsSwapPositionWithItself) {
  Recorder r({1, 2});
  TQuickSortObject s;
  r.Configure(s, 0, 1);
  s.DoShuffle = false;
  s.Sort();
  // The pivot is position (0+1)/2 = 0. The left scan stops there at once, the right scan steps
  // down from 1 to 0, and as the two positions have met but not crossed, 0 is swapped with itself.
  EXPECT_EQ(r.compares, (std::vector<Pair>{{0, 0}, {1, 0}, {0, 0}}));
  EXPECT_EQ(r.swaps, (std::vector<Pair>{{0, 0}}));
  EXPECT_EQ(r.values, (std::vector<int>{1, 2}));
}

TEST(QuickSortObject, EmptyAndSingleRangesCallNothing) {
  // One-element ranges and ranges whose end lies before their start count equally as nothing to
  // sort.
  const Pair ranges[] = {{0, 0}, {0, -1}, {3, 3}, {5, 2}};
  for (auto [start, end] : ranges) {
    Recorder r({4, 3, 2, 1, 0, 9});
    TQuickSortObject s;
    r.Configure(s, start, end);
    int partial = 0;
    s.OnPartialIteration = [&] { ++partial; };
    s.Sort();
    EXPECT_TRUE(r.log.empty()) << start << ".." << end;
    EXPECT_EQ(partial, 0);
    // The range check comes before the callback check.
    TQuickSortObject bare;
    bare.StartPosition = start;
    bare.EndPosition = end;
    EXPECT_NO_THROW(bare.Sort());
  }
}

TEST(QuickSortObject, MissingCallbacksFailTheAssertionBeforeAnyCall) {
  Recorder r({3, 2, 1});
  TQuickSortObject noCompare;
  r.Configure(noCompare, 0, 2);
  // Cleared after Configure, which would otherwise set it again.
  noCompare.ComparisonFunction = nullptr;
  EXPECT_THROW(noCompare.Sort(), EAssertionFailed);

  TQuickSortObject noSwap;
  r.Configure(noSwap, 0, 2);
  noSwap.SwapProcedure = nullptr;
  EXPECT_THROW(noSwap.Sort(), EAssertionFailed);
  // Both objects kept the default shuffle, and noCompare had a working swap callback, so an empty
  // log shows that the check precedes the shuffle as well as the sorting.
  EXPECT_TRUE(r.log.empty());
  EXPECT_EQ(r.values, (std::vector<int>{3, 2, 1}));
}

TEST(QuickSortObject, ShuffleLeavesTheEndPositionAndOutsideAlone) {
  std::set<std::vector<int>> shuffledOrders;
  for (int run = 0; run < 40; ++run) {
    Recorder r;
    for (int v = 0; v < 12; ++v) r.values.push_back(v);
    TQuickSortObject s;
    r.Configure(s, 2, 9);
    EXPECT_TRUE(s.DoShuffle);  // the default
    std::vector<int> afterShuffle;
    s.ComparisonFunction = [&, cmp = r.Compare()](int32_t i, int32_t j) {
      // The first comparison is the earliest moment after the shuffle and before any sorting swap.
      // An empty vector means not captured yet, since r.values holds twelve elements.
      if (afterShuffle.empty()) afterShuffle = r.values;
      return cmp(i, j);
    };
    s.Sort();
    // The shuffle swaps each position 2..8 in turn with itself or a later
    // position below 9; then the sort proper starts.
    ASSERT_GE(r.swaps.size(), 7u);
    for (int k = 0; k < 7; ++k) {
      EXPECT_EQ(r.swaps[k].first, 2 + k);
      EXPECT_GE(r.swaps[k].second, 2 + k);
      EXPECT_LE(r.swaps[k].second, 8);
    }
    // Each value starts at the position equal to itself, so finding 9 at position 9 means the
    // shuffle did not move the end element.
    EXPECT_EQ(afterShuffle[9], 9);
    shuffledOrders.insert(afterShuffle);
    for (int v = 0; v < 12; ++v) EXPECT_EQ(r.values[v], v);
  }
  EXPECT_GT(shuffledOrders.size(), 1u);  // differs from run to run
}

TEST(QuickSortObject, SortsLikeStdSortWithAndWithoutShuffle) {
  std::mt19937 gen(7);
  for (bool shuffle : {false, true}) {
    for (int n : {2, 3, 7, 50, 333}) {
      // A spread of 2 allows only the values 0 to 2, so with 333 elements at least one value
      // occurs 111 times or more; 1000 gives mostly distinct values.
      for (int spread : {2, 1000}) {
        Recorder r;
        std::uniform_int_distribution<int> d(0, spread);
        for (int i = 0; i < n; ++i) r.values.push_back(d(gen));
        std::vector<int> expected = r.values;
        std::sort(expected.begin(), expected.end());
        TQuickSortObject s;
        r.Configure(s, 0, n - 1);
        s.DoShuffle = shuffle;
        s.Sort();
        EXPECT_EQ(r.values, expected) << n << " " << spread << " " << shuffle;
      }
    }
  }
}

// The pivot is b at position 1. The scans also stop on equal keys, so a and d are exchanged
// (d,b,c,a), then b with itself. In the range 2..3 the equal keys c and a are exchanged as well,
// which gives d,b,a,c: the sort is not stable.
TEST(QuickSortObject, OrderOfEqualElementsFollowsTheExchanges) {
  // Keys 2,1,2,1 tagged a,b,c,d: traced by hand, the sort leaves d,b,a,c.
  std::vector<std::pair<int, char>> items{{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}};
  TQuickSortObject s;
  s.DoShuffle = false;
  s.StartPosition = 0;
  s.EndPosition = 3;
  s.ComparisonFunction = [&](int32_t i, int32_t j) {
    const int a = items[i].first, b = items[j].first;
    return a < b ? TComparisonResult::LessThan
                 : (a > b ? TComparisonResult::GreaterThan : TComparisonResult::Equal);
  };
  s.SwapProcedure = [&](int32_t i, int32_t j) { std::swap(items[i], items[j]); };
  s.Sort();
  std::string tags;
  for (auto& it : items) tags += it.second;
  EXPECT_EQ(tags, "dbac");
}

// A sort class of its own, to see what the free procedure does with it.
struct CountingSort : TQuickSortObject {
  static inline int made = 0;
  static inline int freed = 0;
  CountingSort() {
    ++made;
    DoShuffle = false;
  }
  ~CountingSort() override { ++freed; }
  // Returned as the base type, so the object is destroyed through TSortObject and freed counts
  // only if that destructor is virtual.
  static std::unique_ptr<TSortObject> Create() { return std::make_unique<CountingSort>(); }
};

TEST(SortProcedure, UsesTheGivenClassAndFreesItEvenOnError) {
  // The counters are static and shared by all instances, so they start from zero here.
  CountingSort::made = CountingSort::freed = 0;
  Recorder r({5, 3, 9, 1});
  Sort(0, 3, r.Compare(), r.Swap(), &CountingSort::Create);
  // The class's own shuffle default is kept, so the worked example repeats.
  EXPECT_EQ(r.swaps, (std::vector<Pair>{{0, 3}, {1, 1}, {2, 3}}));
  EXPECT_EQ(r.values, (std::vector<int>{1, 3, 5, 9}));
  EXPECT_EQ(CountingSort::made, 1);
  EXPECT_EQ(CountingSort::freed, 1);

  // With the shuffle off, the first callback made is the comparison, so the exception leaves the
  // sort before anything was swapped.
  auto failing = [](int32_t, int32_t) -> TComparisonResult { throw Exception("boom"); };
  EXPECT_THROW(Sort(0, 3, failing, r.Swap(), &CountingSort::Create), Exception);
  EXPECT_EQ(CountingSort::freed, 2);
}

TEST(SortProcedure, DefaultsToShuffledQuicksort) {
  Recorder r({4, 8, 1, 9, 1, 0, 7});
  Sort(0, 6, r.Compare(), r.Swap());
  EXPECT_EQ(r.values, (std::vector<int>{0, 1, 1, 4, 7, 8, 9}));
  ASSERT_GE(r.log.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(r.log[k][0], 's');  // the shuffle comes first
}

// The free procedure given callables (not the callback types) makes no sort
// object, but must make the calls a TQuickSortObject makes: the shuffle's
// swaps, then the calls of the unshuffled sort of the shuffled range.
TEST(SortProcedure, CallablesMakeTheCallsOfTheSortObject) {
  std::mt19937 gen(9);
  std::set<std::vector<int>> shuffledOrders;
  for (int n : {2, 3, 8, 40, 257}) {
    for (int spread : {1, 1000}) {
      std::vector<int> original;
      std::uniform_int_distribution<int> d(0, spread);
      for (int i = 0; i < n; ++i) original.push_back(d(gen));

      Recorder direct(original);
      // Plain lambdas are passed on purpose: Compare() and Swap() return the callback types, which
      // would not exercise the form for callables.
      Sort(
          0, n - 1,
          [&](int32_t i, int32_t j) {
            direct.log.push_back("c(" + std::to_string(i) + "," + std::to_string(j) + ")");
            const int a = direct.values.at(i), b = direct.values.at(j);
            return a < b ? TComparisonResult::LessThan
                         : (a > b ? TComparisonResult::GreaterThan : TComparisonResult::Equal);
          },
          [&](int32_t i, int32_t j) {
            direct.swaps.emplace_back(i, j);
            direct.log.push_back("s(" + std::to_string(i) + "," + std::to_string(j) + ")");
            std::swap(direct.values.at(i), direct.values.at(j));
          });

      ASSERT_GE(direct.swaps.size(), static_cast<size_t>(n - 1));
      // Replaying the first n - 1 swaps on the original input rebuilds the shuffled order, which
      // then serves as input for the unshuffled sort object.
      std::vector<int> shuffled = original;
      for (int k = 0; k < n - 1; ++k) {
        EXPECT_EQ(direct.swaps[k].first, k);
        EXPECT_GE(direct.swaps[k].second, k);
        EXPECT_LE(direct.swaps[k].second, n - 2);
        std::swap(shuffled[direct.swaps[k].first], shuffled[direct.swaps[k].second]);
      }
      if (n == 257 && spread == 1000) shuffledOrders.insert(shuffled);

      Recorder viaObject(shuffled);
      TQuickSortObject s;
      viaObject.Configure(s, 0, n - 1);
      s.DoShuffle = false;
      s.Sort();
      // Drops the n - 1 shuffle swaps from the front of the log. The size assertion above
      // guarantees that the log is long enough for this.
      const std::vector<std::string> afterShuffle(direct.log.begin() + (n - 1), direct.log.end());
      EXPECT_EQ(afterShuffle, viaObject.log) << n << " " << spread;
      EXPECT_EQ(direct.values, viaObject.values);
    }
  }
  // A second sort of the same input shuffles differently.
  std::vector<int> input(257);
  for (int i = 0; i < 257; ++i) input[i] = i;
  for (int run = 0; run < 3 && shuffledOrders.size() < 2; ++run) {
    std::vector<int> v = input;
    bool first = true;
    Sort(
        0, 256,
        [&](int32_t i, int32_t j) {
          // The order is copied at the first comparison only, when the shuffle is done and
          // partitioning has not yet moved anything.
          if (first) {
            shuffledOrders.insert(v);
            first = false;
          }
          return v[i] < v[j]
                     ? TComparisonResult::LessThan
                     : (v[i] > v[j] ? TComparisonResult::GreaterThan : TComparisonResult::Equal);
        },
        [&](int32_t i, int32_t j) { std::swap(v[i], v[j]); });
  }
  EXPECT_GT(shuffledOrders.size(), 1u);
}

TEST(SortProcedure, MissingCallablesFailTheAssertionBeforeAnyCall) {
  int calls = 0;
  auto compare = [&](int32_t, int32_t) {
    ++calls;
    return TComparisonResult::Equal;
  };
  auto swap = [&](int32_t, int32_t) { ++calls; };
  // A lambda can't be null, but a function pointer is a callable that can, so it must be checked
  // like the callback types.
  void (*noSwap)(int32_t, int32_t) = nullptr;
  EXPECT_THROW(Sort(0, 3, compare, noSwap), EAssertionFailed);
  EXPECT_THROW(Sort(0, 3, TComparisonFunction(), swap), EAssertionFailed);
  EXPECT_THROW(Sort(0, 3, compare, TSwapProcedure()), EAssertionFailed);
  EXPECT_NO_THROW(Sort(2, 2, TComparisonFunction(), swap));  // nothing to sort
  // Covers the shuffle too: in the case without a comparison the swap is usable, and a shuffle
  // made before the check would have counted calls.
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kov::containers
