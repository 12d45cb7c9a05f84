/*
 * Checks the cursor views of a tree of strings keyed by int32_t: stepping both ways, bounds,
 * filters, and what becomes of a view when its tree changes or goes away. Helpers turn one step
 * into an optional key and a run of steps into a list, so a walk can be compared with literal
 * keys. A step that finds nothing returns false, while a step from a deleted element raises until
 * InitialiseCursor is called. The differential tests at the end take their expected keys from a
 * std::map given the same changes as the tree.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "containers/trees/balanced_tree.h"
#include "containers/handlers.h"

namespace kov::containers {
namespace {

using Tree = GBalancedTree<std::string, int32_t, TStandardIntegerHandler>;
using View = std::shared_ptr<IGBALANCEDTREEVIEW<std::string, int32_t, TStandardIntegerHandler>>;
using ViewImpl = GBALANCEDTREEVIEW<std::string, int32_t, TStandardIntegerHandler>;

// The state is read through the implementation class, and the cast result is used unchecked, so
// the view must really be a ViewImpl.
TCursorState StateOf(const View& v) {
  return std::dynamic_pointer_cast<ViewImpl>(v)->CursorState();
}

std::optional<int32_t> Next(const View& v) {
  int32_t k = 0;
  return v->NextKey(k) ? std::optional<int32_t>(k) : std::nullopt;
}
std::optional<int32_t> Prior(const View& v) {
  int32_t k = 0;
  return v->PriorKEY(k) ? std::optional<int32_t>(k) : std::nullopt;
}

// KeyList of the remaining forward walk.
std::vector<int32_t> WalkForward(const View& v) {
  // The walk ends with the first failing step, and that step can move the cursor too, so what
  // follows depends on where it came to rest.
  std::vector<int32_t> keys;
  while (auto k = Next(v)) keys.push_back(*k);
  return keys;
}
std::vector<int32_t> WalkBackward(const View& v) {
  std::vector<int32_t> keys;
  while (auto k = Prior(v)) keys.push_back(*k);
  return keys;
}

using KeyList = std::vector<int32_t>;
const std::nullopt_t none = std::nullopt;

// Keys go in out of order, so ascending walks show the tree's order and not that of insertion.
// Each element is its key with an 'e' in front, such as "e30". The view is declared after the tree
// and is therefore destroyed before it.
class TreeView : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t k : {30, 10, 50, 20, 40}) tree.Insert(k, 'e' + std::to_string(k), true);
    view = tree.GetView();
  }
  Tree tree;
  View view;
};

TEST(TreeViewEmpty, StepsFailAndStateStays) {
  Tree tree;
  View v = tree.GetView();
  EXPECT_EQ(Next(v), none);
  EXPECT_EQ(StateOf(v), csBOF_EOF);
  EXPECT_EQ(Prior(v), none);
  EXPECT_EQ(StateOf(v), csBOF_EOF);
  std::string e;
  EXPECT_FALSE(v->Current(e));
  int32_t k;
  // k stays uninitialised because only the return value is looked at.
  EXPECT_FALSE(v->CurrentKey(k));
}

TEST_F(TreeView, NewViewHasNoBoundsOrFilters) {
  EXPECT_FALSE(view->GetHasLowerBound());
  EXPECT_FALSE(view->GetHasUpperBound());
  EXPECT_FALSE(view->GetFilter());
  EXPECT_FALSE(view->GetKeyFilter());
  EXPECT_EQ(StateOf(view), csBOF_EOF);
  std::string e;
  EXPECT_FALSE(view->Current(e));
  EXPECT_EQ(WalkForward(view), (KeyList{10, 20, 30, 40, 50}));
  // Each GetView call gives a new cursor in its initial state.
  EXPECT_NE(tree.GetView(), view);
  EXPECT_EQ(WalkBackward(tree.GetView()), (KeyList{50, 40, 30, 20, 10}));
}

TEST_F(TreeView, ElementsAndCurrent) {
  std::string e;
  ASSERT_TRUE(view->Next(e));
  EXPECT_EQ(e, "e10");
  ASSERT_TRUE(view->Next(e));
  EXPECT_EQ(e, "e20");
  std::string cur;
  int32_t key = 0;
  ASSERT_TRUE(view->Current(cur));
  ASSERT_TRUE(view->CurrentKey(key));
  EXPECT_EQ(cur, "e20");
  EXPECT_EQ(key, 20);
  ASSERT_TRUE(view->Prior(e));
  EXPECT_EQ(e, "e10");
  EXPECT_FALSE(view->Prior(e));
  // Off the start the cursor is active on the before-first marker: no current.
  EXPECT_EQ(StateOf(view), csActive);
  EXPECT_FALSE(view->Current(cur));
  // From the before-first marker a forward step starts again at the minimum.
  EXPECT_EQ(Next(view), 10);
}

TEST_F(TreeView, BoundedWalks) {
  view->SetLowerBound(20);
  view->SetUpperBound(40);
  EXPECT_EQ(WalkForward(view), (KeyList{20, 30, 40}));
  EXPECT_EQ(Prior(view), 40);  // the cursor stayed on 50

  // Initialising moves the cursor only; both bounds stay in force for the backward walk.
  view->InitialiseCursor();
  EXPECT_EQ(WalkBackward(view), (KeyList{40, 30, 20}));
  // The failing backward step came to rest on 10, below the bound, so the next key is 20. From the
  // before-first marker it would have been 10.
  EXPECT_EQ(Next(view), 20);
}

TEST_F(TreeView, RunningOffTheEndTwiceRestartsFromTheMaximum) {
  view->SetLowerBound(20);
  view->SetUpperBound(40);
  EXPECT_EQ(WalkForward(view), (KeyList{20, 30, 40}));
  // The step that ended the walk still stood on 50, a key beyond the bound; this second one leaves
  // the keys altogether.
  EXPECT_EQ(Next(view), none);  // now on the after-last marker
  // The backward step starts from the maximum and checks only the lower bound.
  EXPECT_EQ(Prior(view), 50);
  EXPECT_EQ(Prior(view), 40);
}

TEST_F(TreeView, BoundCases) {
  // Bounds are inclusive, as 50..50 shows, and need not be keys: 15 starts at 20, and 35 starts
  // backwards at 30. A failed Next leaves csBOF_EOF when no key reaches the lower bound (60), but
  // csActive when a key was found and then refused, as 10 is by the upper bound 5. Crossed bounds
  // 40..20 refuse the starting key in both directions.
  struct Case {
    std::optional<int32_t> lower, upper;
    std::optional<int32_t> firstNext, firstPrior;
    TCursorState stateAfterNext;
  } cases[] = {
      {15, none, 20, 50, csActive},   {60, none, none, none, csBOF_EOF},
      {none, 35, 10, 30, csActive},   {none, 5, none, none, csActive},
      {40, 20, none, none, csActive}, {50, 50, 50, 50, csActive},
      {none, none, 10, 50, csActive}, {5, 55, 10, 50, csActive},
  };
  for (const Case& c : cases) {
    View v = tree.GetView();
    if (c.lower) v->SetLowerBound(*c.lower);
    if (c.upper) v->SetUpperBound(*c.upper);
    EXPECT_EQ(Next(v), c.firstNext) << c.lower.value_or(-1) << ".." << c.upper.value_or(-1);
    EXPECT_EQ(StateOf(v), c.stateAfterNext) << c.lower.value_or(-1) << ".." << c.upper.value_or(-1);
    // Each direction needs a view in its initial state, since the step above has already moved v.
    View w = tree.GetView();
    if (c.lower) w->SetLowerBound(*c.lower);
    if (c.upper) w->SetUpperBound(*c.upper);
    EXPECT_EQ(Prior(w), c.firstPrior) << c.lower.value_or(-1) << ".." << c.upper.value_or(-1);
  }
}

TEST_F(TreeView, BoundSwitches) {
  view->SetUpperBound(30);
  EXPECT_TRUE(view->GetHasUpperBound());
  // The switch and the value are separate: setting a bound turns it on, and turning it off keeps
  // the value for later.
  view->SetHasUpperBound(false);
  EXPECT_FALSE(view->GetHasUpperBound());
  EXPECT_EQ(view->GetUpperBound(), 30);
  EXPECT_EQ(WalkForward(view), (KeyList{10, 20, 30, 40, 50}));
  view->SetHasUpperBound(true);
  view->InitialiseCursor();
  EXPECT_EQ(WalkForward(view), (KeyList{10, 20, 30}));

  view->SetLowerBound(20);
  view->SetHasLowerBound(false);
  EXPECT_EQ(view->GetLowerBound(), 20);
  view->InitialiseCursor();
  EXPECT_EQ(Next(view), 10);
}

TEST_F(TreeView, ChangingBoundsDoesNotMoveTheCursor) {
  EXPECT_EQ(Next(view), 10);
  EXPECT_EQ(Next(view), 20);
  view->SetLowerBound(40);  // applies to the next start only
  EXPECT_EQ(Next(view), 30);
  // Unlike the lower bound, the upper one is checked on each forward step, so it stops this walk
  // at once: the cursor is on 30 and 40 is refused.
  view->SetUpperBound(30);
  EXPECT_EQ(Next(view), none);
  // The restart is what brings in the lower bound of 40 set earlier, so 10, 20 and 30 are left
  // out.
  view->InitialiseCursor();
  view->SetHasUpperBound(false);
  EXPECT_EQ(WalkForward(view), (KeyList{40, 50}));
}

TEST_F(TreeView, InitialiseMidWalkRestartsAtTheLowerBound) {
  // 25 is not a key, so a start takes the smallest key above it, 30.
  view->SetLowerBound(25);
  EXPECT_EQ(Next(view), 30);
  EXPECT_EQ(Next(view), 40);
  view->InitialiseCursor();
  EXPECT_EQ(StateOf(view), csBOF_EOF);
  EXPECT_EQ(Next(view), 30);
}

TEST_F(TreeView, Filters) {
  std::vector<std::string> asked;
  view->SetFilter([&](const std::string& e) {
    asked.push_back("element " + e);
    return e != "e30";
  });
  view->SetKeyFilter([&](const int32_t& k) {
    asked.push_back("key " + std::to_string(k));
    return k != 40;
  });
  EXPECT_TRUE(view->GetFilter());
  EXPECT_EQ(WalkForward(view), (KeyList{10, 20, 50}));
  // The element filter is asked first; the key filter only for kept elements.
  EXPECT_EQ(asked, (std::vector<std::string>{"element e10", "key 10", "element e20", "key 20",
                                             "element e30", "element e40", "key 40", "element e50",
                                             "key 50"}));
  // No InitialiseCursor is needed here, as the forward walk ran off the end and a backward step
  // from there starts at the maximum. The filters go on adding to asked, so the log had to be
  // compared before this walk.
  EXPECT_EQ(WalkBackward(view), (KeyList{50, 20, 10}));
  // Empty filters accept everything.
  view->SetFilter(nullptr);
  view->SetKeyFilter(nullptr);
  view->InitialiseCursor();
  EXPECT_EQ(WalkForward(view), (KeyList{10, 20, 30, 40, 50}));
}

TEST_F(TreeView, FilterCannotPassTheUpperBound) {
  view->SetUpperBound(30);
  // The filter rejects 10, 20 and 30, and the search for a match must end at the bound instead of
  // running on to 50, which it would accept.
  view->SetFilter([](const std::string& e) { return e == "e50"; });
  EXPECT_EQ(Next(view), none);  // stops at 40, beyond the bound
  view->SetFilter(nullptr);
  EXPECT_EQ(Prior(view), 30);
}

TEST_F(TreeView, InsertionsAheadAreMetBehindAreNot) {
  EXPECT_EQ(Next(view), 10);
  EXPECT_EQ(Next(view), 20);
  // The odd keys from 1 to 59 cannot clash with the multiples of ten already present. Those below
  // 20 lie behind the cursor and must not show up in the walk.
  for (int32_t k = 1; k <= 60; k += 2) tree.Insert(k, "new", true);  // many rotations
  EXPECT_EQ(WalkForward(view), (KeyList{21, 23, 25, 27, 29, 30, 31, 33, 35, 37, 39, 40,
                                     41, 43, 45, 47, 49, 50, 51, 53, 55, 57, 59}));
}

TEST_F(TreeView, DeletingOtherKeysKeepsTheCursor) {
  // Cursor on 20; delete every other key, including the successor whose
  // node content moves during the deletion.
  for (int32_t k = 60; k <= 200; k += 10) tree.Insert(k, "", true);
  EXPECT_EQ(Next(view), 10);
  EXPECT_EQ(Next(view), 20);
  for (int32_t k : {30, 10, 100, 50, 150}) ASSERT_TRUE(tree.Delete(k));
  EXPECT_EQ(WalkForward(view),
            (KeyList{40, 60, 70, 80, 90, 110, 120, 130, 140, 160, 170, 180, 190, 200}));
}

TEST_F(TreeView, CursorFollowsElementMovedByDeletion) {
  // Deleting an inner key copies its successor into the deleted key's node;
  // a view on that successor keeps its element and its place.
  for (int32_t target = 10; target <= 140; target += 10) {
    Tree t;
    for (int32_t k = 10; k <= 150; k += 10) t.Insert(k, 'e' + std::to_string(k), true);
    View v = t.GetView();
    // A lower bound serves here to place a cursor: the first step lands on the bound's own key
    // when it exists.
    v->SetLowerBound(target + 10);
    ASSERT_EQ(Next(v), target + 10);
    // With the bound still on, the backward steps below could not pass under target + 10.
    v->SetHasLowerBound(false);
    View onTarget = t.GetView();
    onTarget->SetLowerBound(target);
    ASSERT_EQ(Next(onTarget), target);
    ASSERT_TRUE(t.Delete(target));
    EXPECT_THROW(Next(onTarget), Exception) << target;
    int32_t key = 0;
    std::string e;
    ASSERT_TRUE(v->CurrentKey(key));
    ASSERT_TRUE(v->Current(e));
    EXPECT_EQ(key, target + 10);
    EXPECT_EQ(e, 'e' + std::to_string(target + 10));
    // For target 140 the view stands on 150, the largest key, so there is no next one.
    EXPECT_EQ(Next(v), target == 140 ? none : std::optional<int32_t>(target + 20));
    // The step back returns to the moved element, either from target + 20 or, after running off
    // the end, by starting from the maximum 150.
    EXPECT_EQ(Prior(v), target + 10);
    // The deleted target is passed over: with target 50 the keys read 60 and then 40.
    EXPECT_EQ(Prior(v), target == 10 ? none : std::optional<int32_t>(target - 10));
  }
}

TEST_F(TreeView, DeletingTheCurrentElementRaisesUntilInitialised) {
  EXPECT_EQ(Next(view), 10);
  EXPECT_EQ(Next(view), 20);
  ASSERT_TRUE(tree.Delete(20));
  std::string e;
  int32_t k;
  // Raising does not reset the cursor, so each later call raises as well, the two that only read
  // included.
  EXPECT_THROW(view->Next(e), Exception);
  EXPECT_THROW(view->Prior(e), Exception);
  EXPECT_THROW(view->Current(e), Exception);
  EXPECT_THROW(view->CurrentKey(k), Exception);
  view->InitialiseCursor();
  EXPECT_EQ(WalkForward(view), (KeyList{10, 30, 40, 50}));
}

TEST_F(TreeView, ClearingUnderAViewRaisesUntilInitialised) {
  // A view that was never stepped stands on no element, so the clear has nothing to take from
  // under it.
  View other = tree.GetView();  // never stepped: stays usable
  EXPECT_EQ(Next(view), 10);
  tree.clear();
  EXPECT_THROW(Next(view), Exception);
  EXPECT_EQ(Next(other), none);
  tree.Insert(7, "", true);
  view->InitialiseCursor();
  // The restarted view walks what the tree holds now, the 7 added after the clear.
  EXPECT_EQ(WalkForward(view), (KeyList{7}));
}

TEST(TreeViewLifetime, ViewOutlivingItsTreeRaises) {
  View v;
  {
    Tree tree;
    tree.Insert(1, "", true);
    v = tree.GetView();
    EXPECT_EQ(Next(v), 1);
  }
  EXPECT_THROW(Next(v), Exception);
  EXPECT_THROW(Prior(v), Exception);
  // The shared pointer keeps the view object itself alive, so settings held in the view still
  // work.
  v->SetLowerBound(3);  // bounds and filters need no tree
  EXPECT_EQ(v->GetLowerBound(), 3);
}

TEST(TreeViewLifetime, ManyViewsComeAndGo) {
  Tree tree;
  for (int32_t k = 0; k < 10; ++k) tree.Insert(k, "", true);
  std::vector<View> views;
  for (int i = 0; i < 6; ++i) {
    views.push_back(tree.GetView());
    // View i takes i + 1 steps over the keys 0 to 9 and so ends on key i.
    for (int j = 0; j <= i; ++j) Next(views.back());
  }
  // Index 2 goes before index 0, so the first erasure does not shift the second. The views left
  // stand on 1, 3, 4 and 5, and the tree must still tell which of them is hit when 3 is deleted.
  views.erase(views.begin() + 2);
  views.erase(views.begin());
  ASSERT_TRUE(tree.Delete(3));  // the view that stood on 3 is marked
  EXPECT_EQ(Next(views[0]), 2);
  EXPECT_THROW(Next(views[1]), Exception);
  EXPECT_EQ(Next(views[2]), 5);
  EXPECT_EQ(Next(views[3]), 6);
}

// Random inserts and deletions while a cursor walks: every step must give the
// smallest key above the previous one (or raise when the current key was
// deleted), checked against a std::map.
TEST(TreeViewDifferential, CursorStabilityUnderChanges) {
  // The seed is fixed, so a failing round and step can be reproduced.
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    Tree tree;
    std::map<int32_t, std::string> oracle;
    for (int i = 0; i < 200; ++i) {
      const int32_t k = static_cast<int32_t>(rng() % 1000);
      // Random keys repeat, hence false, which accepts a key already present. Both sides derive
      // the element from the key, so it does not matter which duplicate is kept.
      tree.Insert(k, std::to_string(k), false);
      oracle.emplace(k, std::to_string(k));
    }
    View v = tree.GetView();
    const bool forward = round % 2 == 0;
    std::optional<int32_t> current;
    for (int step = 0; step < 400; ++step) {
      // 0 inserts, 1 deletes, and 2 and 3 leave the tree as it is. The key under the cursor is
      // spared from deletion, as the next step would otherwise raise.
      const int change = static_cast<int>(rng() % 4);
      const int32_t k = static_cast<int32_t>(rng() % 1000);
      if (change == 0) {
        tree.Insert(k, std::to_string(k), false);
        oracle.emplace(k, std::to_string(k));
      } else if (change == 1 && (!current || *current != k)) {
        // Both calls tell whether the key was present, so deleting an absent key is checked too.
        ASSERT_EQ(tree.Delete(k), oracle.erase(k) == 1);
      }
      std::optional<int32_t> expected;
      if (forward) {
        // upper_bound gives the first key strictly above the current one, which need not have
        // existed when the cursor arrived there.
        auto it = current ? oracle.upper_bound(*current) : oracle.begin();
        if (it != oracle.end()) expected = it->first;
      } else {
        // lower_bound gives the current key or the first above it, so the entry before it is the
        // largest smaller key. Starting from end() makes that the maximum.
        auto it = current ? oracle.lower_bound(*current) : oracle.end();
        if (it != oracle.begin()) expected = std::prev(it)->first;
      }
      std::string e;
      const bool got = forward ? v->Next(e) : v->Prior(e);
      ASSERT_EQ(got, expected.has_value()) << round << "/" << step;
      // The round stops at the first failure, because a further step would start the cursor afresh
      // while current still held the last key.
      if (!got) break;
      ASSERT_EQ(e, std::to_string(*expected));
      current = expected;
    }
  }
}

// Random bounds and filters: a full walk each way matches the oracle's range.
TEST(TreeViewDifferential, BoundedFilteredWalks) {
  std::mt19937 rng(12);
  Tree tree;
  std::map<int32_t, std::string> oracle;
  for (int i = 0; i < 300; ++i) {
    const int32_t k = static_cast<int32_t>(rng() % 2000);
    tree.Insert(k, std::to_string(k), false);
    oracle.emplace(k, std::to_string(k));
  }
  for (int round = 0; round < 200; ++round) {
    // lo runs from -100 to 2099 and hi lies 0 to 799 above it, while keys stay within 0 to 1999,
    // so some ranges reach past the keys or miss them entirely.
    const int32_t lo = static_cast<int32_t>(rng() % 2200) - 100;
    const int32_t hi = lo + static_cast<int32_t>(rng() % 800);
    // Each bound is left out in about a third of the rounds.
    const bool hasLo = rng() % 3 != 0, hasHi = rng() % 3 != 0;
    const int32_t mod = 2 + static_cast<int32_t>(rng() % 4);
    View v = tree.GetView();
    if (hasLo) v->SetLowerBound(lo);
    if (hasHi) v->SetUpperBound(hi);
    v->SetKeyFilter([mod](const int32_t& k) { return k % mod != 0; });
    KeyList expected;
    for (const auto& [k, e] : oracle) {
      if ((!hasLo || k >= lo) && (!hasHi || k <= hi) && k % mod != 0) expected.push_back(k);
    }
    EXPECT_EQ(WalkForward(v), expected);
    View w = tree.GetView();
    if (hasLo) w->SetLowerBound(lo);
    if (hasHi) w->SetUpperBound(hi);
    w->SetKeyFilter([mod](const int32_t& k) { return k % mod != 0; });
    // The list is reversed in place, so this has to follow the forward comparison.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(WalkBackward(w), expected);
  }
}

}  // namespace
}  // namespace kov::containers
