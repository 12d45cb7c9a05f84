/*
 * Exercises the balanced tree templates in three ways: small hand-built trees pin down return
 * values, errors, marker stepping and disposal; failing copies and dispose procedures check what
 * state the tree is left in; and random runs apply the same operations to a tree and a std::map
 * and compare answers. TreeIsValid checks links, levels and the node count, while ForwardKeys and
 * BackwardKeys read the order by stepping from the markers. In the random runs both containers
 * must change in step, or later look-ups disagree.
 */
#include "containers/trees/balanced_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "containers/fix_size_alloc.h"
#include "containers/handlers.h"
#include "tree_test_support.h"

namespace kov::containers {
namespace {

using testing::BackwardKeys;
using testing::CountingAllocator;
using testing::ForwardKeys;
using testing::RootOf;
using testing::TreeIsValid;

using IntTree = GBalancedTree<std::string, int32_t, TStandardIntegerHandler>;
using Links = BalancedTreeLinks*;

// Gives each key the element "e" plus its decimal digits, so 20 holds "e20" and a test can tell
// from an element which key it came from. The final true makes a repeated key raise, so the keys
// passed must be distinct and not yet in the tree.
IntTree& Fill(IntTree& tree, std::initializer_list<int32_t> keys) {
  for (int32_t k : keys) tree.Insert(k, 'e' + std::to_string(k), true);
  return tree;
}

TEST(BalancedTree, NewTreeIsEmptyAndFindsNothing) {
  IntTree tree;
  EXPECT_TRUE(tree.Empty());
  std::string e;
  for (auto c : {geEqualOnly, geMinGreaterEq, geMaxLessEq}) {
    EXPECT_FALSE(tree.Get(5, e, c));
  }
  // With no nodes in between, a step moves n straight from one marker to the other, and the false
  // result says that n is not on an element.
  Links n = tree.BOFMarker();
  EXPECT_FALSE(tree.GetMin(n));
  EXPECT_FALSE(tree.GetMax(n));
  EXPECT_FALSE(tree.GetNext(n));
  EXPECT_EQ(n, tree.EOFMarker());
  EXPECT_FALSE(tree.GetPrevious(n));
  EXPECT_EQ(n, tree.BOFMarker());
}

// Ascending keys always go in at the right edge, so the tree stays balanced only if rebalancing
// works on each insertion. The structure check visits the whole tree, hence it runs at multiples
// of 97 and once more at the end.
TEST(BalancedTree, AscendingInsertsKeepLevelRules) {
  IntTree tree;
  for (int32_t k = 1; k <= 1000; ++k) {
    tree.Insert(k, "", true);
    if (k % 97 == 0) {
      ASSERT_TRUE(TreeIsValid(tree, k));
    }
  }
  ASSERT_TRUE(TreeIsValid(tree, 1000));
  // A node of level L heads at least 2^L - 1 nodes. Level 9 needs 511 and level 10 needs 1023, so
  // 1000 keys can reach 9 but not 10.
  EXPECT_EQ(RootOf(tree)->Level, 9u);
  EXPECT_FALSE(tree.Empty());
}

TEST(BalancedTree, DuplicateKey) {
  IntTree tree;
  Fill(tree, {10, 20, 30});
  try {
    tree.Insert(20, "new", true);
    // FAIL returns from the test, so the statements after the catch block run only when the
    // expected exception was raised.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Already present in tree");
  }
  std::string e;
  ASSERT_TRUE(tree.Get(20, e, geEqualOnly));
  EXPECT_EQ(e, "e20");
  // Without raising, inserting a present key still answers true and the stored element stays
  // "e20". The result therefore does not tell a caller whether a new node was added.
  EXPECT_TRUE(tree.Insert(20, "new", false));
  ASSERT_TRUE(tree.Get(20, e, geEqualOnly));
  EXPECT_EQ(e, "e20");
  EXPECT_TRUE(TreeIsValid(tree, 3));
}

TEST(BalancedTree, GetWithEndConditions) {
  IntTree tree;
  Fill(tree, {10, 20, 30});
  // The keys fall before, between, on and after the stored 10, 20 and 30. For 25, geMinGreaterEq
  // gives 30 and geMaxLessEq gives 20; for 35 nothing is greater, so only geMaxLessEq succeeds.
  // The element column is compared only in rows that expect a match.
  struct Case {
    int32_t key;
    TGetEndCondition cond;
    bool found;
    const char* element;
  } cases[] = {
      {25, geMinGreaterEq, true, "e30"}, {25, geMaxLessEq, true, "e20"},
      {25, geEqualOnly, false, ""},      {35, geMinGreaterEq, false, ""},
      {5, geMaxLessEq, false, ""},       {5, geMinGreaterEq, true, "e10"},
      {35, geMaxLessEq, true, "e30"},    {20, geMinGreaterEq, true, "e20"},
      {20, geMaxLessEq, true, "e20"},    {10, geEqualOnly, true, "e10"},
      {15, geMinGreaterEq, true, "e20"}, {15, geMaxLessEq, true, "e10"},
  };
  for (const Case& c : cases) {
    std::string e = "untouched";
    EXPECT_EQ(tree.Get(c.key, e, c.cond), c.found) << c.key << " " << int(c.cond);
    if (c.found) {
      EXPECT_EQ(e, c.element) << c.key << " " << int(c.cond);
    }
  }
}

TEST(BalancedTree, DeleteRules) {
  IntTree tree;
  int disposed = 0;
  // Counts disposals, which shows that a Delete that finds no key does not call the procedure, on
  // an empty tree or on a filled one.
  BalancedTreeDisposeProc<std::string> count = [&](const std::string&) { ++disposed; };

  EXPECT_FALSE(tree.Delete(1, count));
  Fill(tree, {1});
  EXPECT_FALSE(tree.Delete(2, count));
  EXPECT_EQ(disposed, 0);
  EXPECT_TRUE(tree.Delete(1, count));
  EXPECT_EQ(disposed, 1);
  EXPECT_TRUE(tree.Empty());
  EXPECT_TRUE(TreeIsValid(tree, 0));
  // An empty dispose procedure stands for none.
  Fill(tree, {1});
  EXPECT_TRUE(tree.Delete(1, BalancedTreeDisposeProc<std::string>{}));
}

// The root has two real children, so it cannot simply be unlinked. Its in-order successor, rootKey
// + 10 because the keys are ten apart, is moved into it instead. A node pointer held across a
// Delete may thus come to show a different pair.
TEST(BalancedTree, DeletingInnerNodeMovesSuccessorIntoIt) {
  IntTree tree;
  Fill(tree, {10, 20, 30, 40, 50, 60, 70});
  Links root = RootOf(tree);
  const int32_t rootKey = tree.GetNodeKey(root);
  ASSERT_FALSE(testing::IsBottom(root->left));
  ASSERT_FALSE(testing::IsBottom(root->Right));
  std::string seen;
  // The look-up inside the procedure succeeds only if Delete disposes before it unlinks or
  // overwrites anything.
  EXPECT_TRUE(tree.Delete(rootKey, [&](const std::string& e) {
    // The procedure runs while the element is still stored.
    std::string stored;
    EXPECT_TRUE(tree.Get(rootKey, stored, geEqualOnly));
    seen = e;
  }));
  EXPECT_EQ(seen, 'e' + std::to_string(rootKey));
  // The matched node stays in the tree and holds the successor's pair (the
  // rebalancing may rotate it).
  Links found = nullptr;
  ASSERT_TRUE(tree.GetGE(rootKey + 10, found));
  EXPECT_EQ(found, root);
  EXPECT_EQ(tree.GetNodeKey(root), rootKey + 10);
  EXPECT_EQ(tree.GetNodeElement(root), 'e' + std::to_string(rootKey + 10));
  EXPECT_TRUE(TreeIsValid(tree, 6));
}

// The markers act as positions before the first and after the last node. Stepping outwards from a
// marker answers false and stays there, while stepping inwards reaches the nearest node, so a walk
// can turn round at either end.
TEST(BalancedTree, StepsThroughMarkers) {
  IntTree tree;
  Fill(tree, {1, 2, 3});
  Links root = RootOf(tree);
  ASSERT_EQ(tree.GetNodeKey(root), 2);
  Links n = root;
  ASSERT_TRUE(tree.GetPrevious(n));
  EXPECT_EQ(n, root->left);
  EXPECT_FALSE(tree.GetPrevious(n));
  EXPECT_EQ(n, tree.BOFMarker());
  EXPECT_FALSE(tree.GetPrevious(n));  // stays before the first
  ASSERT_TRUE(tree.GetNext(n));
  EXPECT_EQ(tree.GetNodeKey(n), 1);
  n = tree.EOFMarker();
  ASSERT_TRUE(tree.GetPrevious(n));
  EXPECT_EQ(tree.GetNodeKey(n), 3);
  EXPECT_FALSE(tree.GetNext(n));
  EXPECT_EQ(n, tree.EOFMarker());
  EXPECT_FALSE(tree.GetNext(n));
}

TEST(BalancedTree, ClearDisposesChildrenBeforeParents) {
  IntTree tree;
  // 53 is prime, so k * 7 % 53 gives distinct, non-zero keys for k from 1 to 50 in a scattered
  // order: 7, 14, 21 and so on up to 49, then 3. Distinct keys matter because a repeat would raise
  // here.
  for (int32_t k = 1; k <= 50; ++k) tree.Insert(k * 7 % 53, 'e' + std::to_string(k * 7 % 53), true);
  // Parent of each key, read from the links before clearing.
  std::map<std::string, std::string> parentOf;
  Links n = tree.BOFMarker();
  while (tree.GetNext(n)) {
    // The root's parent link leads to the level 0 bottom node, which holds no element, so the root
    // gets no entry.
    if (!testing::IsBottom(n->Parent))
      parentOf[tree.GetNodeElement(n)] = tree.GetNodeElement(n->Parent);
  }
  std::map<std::string, int> order;
  // The size is read before emplace adds the entry, so the first element disposed gets 0 and the
  // last of the fifty gets 49. A child must have a lower number than its parent.
  tree.clear([&](const std::string& e) { order.emplace(e, static_cast<int>(order.size())); });
  EXPECT_TRUE(tree.Empty());
  ASSERT_EQ(order.size(), 50u);
  for (const auto& [child, parent] : parentOf) EXPECT_LT(order[child], order[parent]) << child;
  // The tree is usable again.
  Fill(tree, {7});
  EXPECT_TRUE(TreeIsValid(tree, 1));
}

// Each stored element shares the token, so its use count shows how many nodes are still alive. The
// tenth disposal throws with most of the tree unprocessed; a count of 1 afterwards means that the
// remaining nodes were released too and only the local token is left.
TEST(BalancedTree, FailingDisposeDuringClearStillEmptiesTree) {
  struct Counted {
    std::shared_ptr<int> alive;
  };
  auto token = std::make_shared<int>(0);
  GBalancedTree<Counted, int32_t, TStandardIntegerHandler> tree;
  for (int32_t k = 0; k < 40; ++k) tree.Insert(k, Counted{token}, true);
  int calls = 0;
  EXPECT_THROW(tree.clear([&](const Counted&) {
    if (++calls == 10) throw Exception("dispose failed");
  }),
               Exception);
  EXPECT_TRUE(tree.Empty());
  EXPECT_EQ(token.use_count(), 1);  // every node released
}

// Disposal comes before any change to the links, so an exception from the procedure abandons the
// deletion with all five keys still in order.
TEST(BalancedTree, FailingDisposeDuringDeleteLeavesTreeUnchanged) {
  IntTree tree;
  Fill(tree, {1, 2, 3, 4, 5});
  EXPECT_THROW(tree.Delete(2, [](const std::string&) { throw Exception("no"); }), Exception);
  EXPECT_EQ(ForwardKeys(tree), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(TreeIsValid(tree, 5));
}

TEST(BalancedTree, FailingElementCopyLeavesTreeUnchanged) {
  // Throws only when a marked object is copy-constructed. Declaring the copy constructor
  // suppresses the implicit move constructor, so constructing from a temporary copies as well,
  // while assignment does not throw.
  struct Fragile {
    bool explode = false;
    Fragile() = default;
    explicit Fragile(bool e) : explode(e) {}
    Fragile(const Fragile& o) : explode(o.explode) {
      if (explode) throw Exception("copy failed");
    }
    Fragile& operator=(const Fragile&) = default;
  };
  GBalancedTree<Fragile, int32_t, TStandardIntegerHandler> tree;
  const Fragile ok, bad(true);
  for (int32_t k = 0; k < 20; k += 2) tree.Insert(k, ok, true);
  // Key 7 would go between 6 and 8. The copy has to fail before a node is linked, or the count
  // would no longer be ten.
  EXPECT_THROW(tree.Insert(7, bad, true), Exception);
  EXPECT_TRUE(TreeIsValid(tree, 10));
  Fragile out;
  EXPECT_FALSE(tree.Get(7, out, geEqualOnly));
}

TEST(BalancedTree, SetOfStringsWalksInOrder) {
  GSetBalancedTree<std::string, TStandardStringHandler> set;
  for (const char* s : {"b", "a", "c"}) set.Insert(s, true);
  EXPECT_EQ(ForwardKeys(set), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_THROW(set.Insert("a", true), Exception);
  std::string out;
  EXPECT_TRUE(set.Get("b", out, geEqualOnly));
  EXPECT_EQ(out, "b");
}

TEST(BalancedTree, CaseIndependentKeys) {
  GBalancedTree<int32_t, std::string, TCaseIndependentStringHandler> tree;
  tree.Insert("Name", 1, true);
  EXPECT_THROW(tree.Insert("NAME", 2, true), Exception);
  int32_t out = 0;
  EXPECT_TRUE(tree.Get("nAmE", out, geEqualOnly));
  EXPECT_EQ(out, 1);
  // '_' is 95, between 'Z' at 90 and 'a' at 97. Folding to lower case would put it before "Name",
  // so this pins the folding direction.
  tree.Insert("_x", 3, true);  // '_' orders after the letters once they fold to upper case
  EXPECT_EQ(ForwardKeys(tree), (std::vector<std::string>{"Name", "_x"}));
}

// A record referred to by pointer, keyed by a field inside it, as the
// record-ID and object-key trees hold them.
struct TestRecord {
  int32_t ID;
  std::string fKey;
};

struct TestIdProvider : GProvider<std::shared_ptr<TestRecord>, int32_t> {
  static int32_t GetElementKey(const std::shared_ptr<TestRecord>& r) { return r->ID; }
};

struct TestKeyProvider : GProvider<TestRecord*, std::string> {
  // Returns a reference into the record, so no string is copied, but the record must outlive any
  // use of that reference.
  static const std::string& GetElementKey(TestRecord* const& r) { return r->fKey; }
};

TEST(BalancedTree, SelfMappingSharedPointerElements) {
  GSelfMappingBalancedTree<std::shared_ptr<TestRecord>, int32_t, TStandardIntegerHandler,
                           TestIdProvider>
      tree;
  auto a = std::make_shared<TestRecord>(TestRecord{5, "a"});
  auto b = std::make_shared<TestRecord>(TestRecord{2, "b"});
  tree.Insert(a, true);
  tree.Insert(b, true);
  // One reference is the local a and the other is the tree's. After Delete(5) the count is again 2
  // because out took a reference in the look-up for 3, whose nearest greater key is 5.
  EXPECT_EQ(a.use_count(), 2);  // the tree holds a copy of the reference
  EXPECT_THROW(tree.Insert(std::make_shared<TestRecord>(TestRecord{5, "dup"}), true), Exception);
  EXPECT_EQ(ForwardKeys(tree), (std::vector<int32_t>{2, 5}));
  std::shared_ptr<TestRecord> out;
  ASSERT_TRUE(tree.Get(3, out, geMinGreaterEq));
  EXPECT_EQ(out, a);
  EXPECT_TRUE(tree.Delete(5));
  EXPECT_EQ(a.use_count(), 2);  // `out` still holds one
  out.reset();
  EXPECT_EQ(a.use_count(), 1);
  tree.clear();
  EXPECT_EQ(b.use_count(), 1);
}

TEST(BalancedTree, SelfMappingRawPointersAreNotFreed) {
  GSelfMappingBalancedTree<TestRecord*, std::string, TStandardStringHandler, TestKeyProvider> tree;
  // The records belong to this vector; if the tree freed its raw pointers they would be deleted
  // twice. Being declared after the tree, the vector is destroyed first, by which time clear has
  // emptied the tree.
  std::vector<std::unique_ptr<TestRecord>> owned;
  for (const char* k : {"select b", "select a", "select c"}) {
    owned.push_back(std::make_unique<TestRecord>(TestRecord{0, k}));
    tree.Insert(owned.back().get(), true);
  }
  TestRecord* out = nullptr;
  ASSERT_TRUE(tree.Get("select a", out, geEqualOnly));
  EXPECT_EQ(out, owned[1].get());
  std::vector<TestRecord*> disposed;
  tree.clear([&](TestRecord* const& r) { disposed.push_back(r); });
  EXPECT_EQ(disposed.size(), 3u);
}

TEST(BalancedTree, NodesComeFromTheGivenAllocator) {
  CountingAllocator::live = 0;
  using Node = RBalancedtreeNode<std::string, int32_t>;
  {
    // Built without an argument the tree has no allocator object, whereas a null allocator class
    // selects the pass-through one, sized for this tree's node type.
    IntTree heap;
    EXPECT_EQ(heap.Allocator(), nullptr);
    IntTree byDefault(nullptr);
    auto* pass = dynamic_cast<TPassThroughMemMangerAllocator*>(byDefault.Allocator());
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->AllocSize(), static_cast<int32_t>(sizeof(Node)));
    Fill(byDefault, {1, 2, 3});
  }
  {
    IntTree tree(&CountingAllocator::Create);
    EXPECT_EQ(CountingAllocator::lastSize, static_cast<int32_t>(sizeof(Node)));
    for (int32_t k = 0; k < 100; ++k) tree.Insert(k, "x", true);
    EXPECT_EQ(CountingAllocator::live, 100);
    // Removing the 50 even keys must give back exactly one node each, also where a successor's
    // pair is moved into the matched node.
    for (int32_t k = 0; k < 100; k += 2) tree.Delete(k);
    EXPECT_EQ(CountingAllocator::live, 50);
  }
  EXPECT_EQ(CountingAllocator::live, 0);  // destruction releases every node
}

TEST(BalancedTree, AbstractHandlerFails) {
  GBalancedTree<int, int, GHandler<int>> tree;
  tree.Insert(1, 1, true);  // the first node needs no comparison
  EXPECT_THROW(tree.Insert(2, 2, true), EAbstractError);
  EXPECT_TRUE(TreeIsValid(tree, 1));
}

// Oracle for the look-ups with an end condition over a std::map.
template <class Map, class Key>
const typename Map::value_type* OracleGet(const Map& m, const Key& key, TGetEndCondition c) {
  // The first entry not less than the key. With 10 and 20 stored, key 15 lands on 20: that answers
  // geMinGreaterEq, and the entry before it, 10, answers geMaxLessEq. Equality is tested through
  // the map's own comparison, so the oracle also works with a case-folding order.
  auto it = m.lower_bound(key);
  if (it != m.end() && !(m.key_comp()(key, it->first))) return &*it;
  if (c == geMinGreaterEq) return it == m.end() ? nullptr : &*it;
  if (c == geMaxLessEq) return it == m.begin() ? nullptr : &*std::prev(it);
  return nullptr;
}

// Performs about 40% insertions, 30% deletions and 30% look-ups, with keys drawn from a small
// space so that hits and duplicates are frequent. The generator's sequence is fixed by its seed,
// so a failing run can be repeated. A failed ASSERT leaves only this function; a caller's loop
// goes on with its next seed.
template <class Tree, class Map, class MakeKey>
void RunDifferential(uint32_t seed, int ops, int keySpace, MakeKey makeKey) {
  std::mt19937 rng(seed);
  Tree tree;
  Map oracle;
  int disposed = 0;
  using K = typename Tree::KeyType;
  auto randKey = [&] { return makeKey(static_cast<int>(rng() % keySpace)); };
  for (int i = 0; i < ops; ++i) {
    const int op = static_cast<int>(rng() % 10);
    const K key = randKey();
    if (op < 4) {
      const bool raise = rng() % 2 == 0;
      const int element = static_cast<int>(rng());
      const bool present = oracle.count(key) != 0;
      if (present && raise) {
        ASSERT_THROW(tree.Insert(key, element, true), Exception);
      } else {
        ASSERT_TRUE(tree.Insert(key, element, raise));
        // emplace ignores a key already present, which matches the tree keeping its first element
        // when it is told not to raise.
        oracle.emplace(key, element);
      }
    } else if (op < 7) {
      int seen = 0;
      const bool present = oracle.count(key) != 0;
      ASSERT_EQ(tree.Delete(key, [&](const int& e) { seen = e, ++disposed; }), present);
      if (present) {
        // The disposed element is compared before the oracle entry is erased, since operator[]
        // would otherwise create a fresh zero entry.
        ASSERT_EQ(seen, oracle[key]);
        oracle.erase(key);
      }
    } else {
      for (auto c : {geEqualOnly, geMinGreaterEq, geMaxLessEq}) {
        int e = 0;
        const auto* expected = OracleGet(oracle, key, c);
        ASSERT_EQ(tree.Get(key, e, c), expected != nullptr) << i << " cond " << int(c);
        if (expected) {
          ASSERT_EQ(e, expected->second);
        }
      }
    }
    if (i % 200 == 0 || i == ops - 1) {
      ASSERT_TRUE(TreeIsValid(tree, static_cast<int>(oracle.size())));
      std::vector<K> keys;
      for (const auto& kv : oracle) keys.push_back(kv.first);
      ASSERT_EQ(ForwardKeys(tree), keys);
      std::reverse(keys.begin(), keys.end());
      ASSERT_EQ(BackwardKeys(tree), keys);
      ASSERT_EQ(tree.Empty(), oracle.empty());
    }
  }
}

// The first runs spread 400 keys from -1000000 to 2159681. The last one puts odd k just below
// INT32_MAX and even k just above INT32_MIN, where comparing keys by subtraction would overflow.
TEST(BalancedTreeDifferential, IntegerKeys) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    RunDifferential<GBalancedTree<int, int32_t, TStandardIntegerHandler>, std::map<int32_t, int>>(
        seed, 6000, 400, [](int k) { return static_cast<int32_t>(k * 7919 - 1000000); });
  }
  // Keys at the extremes of the range.
  RunDifferential<GBalancedTree<int, int32_t, TStandardIntegerHandler>, std::map<int32_t, int>>(
      9, 2000, 40, [](int k) { return k % 2 ? INT32_MAX - k : INT32_MIN + k; });
}

// Seeding with k makes the word a pure function of k, so a key can come up again for deletion or
// look-up. Lengths run from 0 to 5, so the empty string is among the keys.
std::string RandomWord(int k) {
  std::mt19937 rng(static_cast<uint32_t>(k));
  std::string s;
  const int len = static_cast<int>(rng() % 6);
  for (int i = 0; i < len; ++i) s += static_cast<char>('A' + rng() % 60);  // letters and _ [ ] ^ `
  return s;
}

TEST(BalancedTreeDifferential, StringKeys) {
  // For ASCII keys the ordinal order is the byte order of std::string.
  RunDifferential<GBalancedTree<int, std::string, TStandardStringHandler>,
                  std::map<std::string, int>>(4, 6000, 500, RandomWord);
}

struct FoldedLess {
  static std::string Fold(std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
  }
  // Words that differ only in letter case are equivalent here, so "ab" and "AB" share one oracle
  // entry, just as they must share one node in the tree.
  bool operator()(const std::string& a, const std::string& b) const { return Fold(a) < Fold(b); }
};

TEST(BalancedTreeDifferential, CaseIndependentStringKeys) {
  using Tree = GBalancedTree<int, std::string, TCaseIndependentStringHandler>;
  std::mt19937 rng(5);
  Tree tree;
  std::map<std::string, int, FoldedLess> oracle;
  for (int i = 0; i < 3000; ++i) {
    const std::string key = RandomWord(static_cast<int>(rng() % 300));
    if (rng() % 3 != 0) {
      const bool present = oracle.count(key) != 0;
      // The element is the step number, so a duplicate that replaced the stored element would show
      // up as a later number than the oracle's.
      tree.Insert(key, i, false);
      if (!present) oracle.emplace(key, i);
    } else {
      ASSERT_EQ(tree.Delete(key), oracle.erase(key) == 1);
    }
    // Looks up the key just inserted or deleted; after a deletion the exact search must fail while
    // the other two still find its neighbours.
    for (auto c : {geEqualOnly, geMinGreaterEq, geMaxLessEq}) {
      int e = 0;
      const auto* expected = OracleGet(oracle, key, c);
      ASSERT_EQ(tree.Get(key, e, c), expected != nullptr);
      if (expected) {
        ASSERT_EQ(e, expected->second);
      }
    }
  }
  ASSERT_TRUE(TreeIsValid(tree, static_cast<int>(oracle.size())));
}


// The element's own key is the only key of a self-mapping
// tree, also when the base's insertion with a key argument is used.
struct TestValueIdProvider : GProvider<TestRecord, int32_t> {
  static int32_t GetElementKey(const TestRecord& r) { return r.ID; }
};

TEST(BalancedTree, SelfMappingTreeOrdersByTheElementsKeyOnly) {
  const struct {
    int32_t givenKey;
    int32_t elementKey;
  } cases[] = {{99, 7}, {-5, 3}, {3, 50}, {7, 1}, {0, 20}};
  GSelfMappingBalancedTree<TestRecord, int32_t, TStandardIntegerHandler, TestValueIdProvider> tree;
  for (const auto& c : cases) {
    TestRecord copy{c.elementKey, "r" + std::to_string(c.elementKey)};
    // Only the given key 0 is even and takes the overload for an lvalue; the other four, including
    // -5, whose remainder is -1, pass an rvalue. Both must ignore the given key.
    if (c.givenKey % 2 == 0) {
      tree.Insert(c.givenKey, copy, true);
    } else {
      tree.Insert(c.givenKey, std::move(copy), true);
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elementKey);
    TestRecord out{};
    ASSERT_TRUE(tree.Get(c.elementKey, out, geEqualOnly));
    EXPECT_EQ(out.ID, c.elementKey);
    // 3 and 7 are left out because other rows use them as element keys, so they are rightly found.
    // That leaves 99, -5 and 0 to be absent.
    if (c.givenKey != c.elementKey && c.givenKey != 3 && c.givenKey != 7) {
      EXPECT_FALSE(tree.Get(c.givenKey, out, geEqualOnly));
    }
  }
  std::vector<int32_t> walked;
  auto view = tree.GetView();
  TestRecord element{};
  while (view->Next(element)) walked.push_back(element.ID);
  EXPECT_EQ(walked, (std::vector<int32_t>{1, 3, 7, 20, 50}));
  // A duplicate is the element's key, whatever key is given.
  EXPECT_THROW(tree.Insert(1000, TestRecord{7, "dup"}, true), Exception);
}

}  // namespace
}  // namespace kov::containers
