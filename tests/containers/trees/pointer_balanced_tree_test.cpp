/*
 * Tests the tree that stores bare pointers and orders them by address, each pointer being its own
 * key. A fixture fills it with 20 heap integers that it goes on owning, and the tests compare
 * walks, look-ups, deletions and clearing with a separately sorted address list. TreeIsValid,
 * given the expected count, closes the tests that check the tree's structure.
 */
#include "containers/trees/pointer_balanced_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tree_test_support.h"

namespace kov::containers {
namespace {

// The tree holds addresses only; objects owns the integers and is declared first, so it outlives
// the tree.
class PointerTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 20; ++i) objects.push_back(std::make_unique<int>(i));
    for (auto& o : objects) tree.Insert(o.get(), true);
  }
  std::vector<void*> SortedAddresses() const {
    std::vector<void*> v;
    for (const auto& o : objects) v.push_back(o.get());
    // The casts make the order well defined, since < on pointers to unrelated objects is
    // unspecified.
    std::sort(v.begin(), v.end(), [](void* a, void* b) {
      return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
    });
    return v;
  }
  std::vector<std::unique_ptr<int>> objects;
  _oTBalancedTree tree;
};

TEST_F(PointerTree, WalksInAddressOrderOnce) {
  auto view = tree.GetView();
  std::vector<void*> seen;
  void* e = nullptr;
  while (view->Next(e)) seen.push_back(e);
  EXPECT_EQ(seen, SortedAddresses());
  view->InitialiseCursor();
  void* k = nullptr;
  ASSERT_TRUE(view->NextKey(k));
  // NextKey hands out the same pointer as Next, because element and key are one.
  EXPECT_EQ(k, SortedAddresses().front());
  EXPECT_TRUE(testing::TreeIsValid(tree, 20));
}

TEST_F(PointerTree, DuplicatesAndLookups) {
  try {
    tree.Insert(objects[3].get(), true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Already present in tree");
  }
  // With false a duplicate is accepted without a second entry: the final count of 18 is 20 less
  // the two deletions.
  EXPECT_TRUE(tree.Insert(objects[3].get(), false));
  void* out = nullptr;
  EXPECT_TRUE(tree.Get(objects[5].get(), out, geEqualOnly));
  EXPECT_EQ(out, objects[5].get());
  // A local variable's address cannot equal that of a live heap object, so this pointer is surely
  // absent.
  int absent = 0;
  EXPECT_FALSE(tree.Get(&absent, out, geEqualOnly));
  int calls = 0;
  EXPECT_FALSE(tree.Delete(&absent, [&](void* const&) { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(tree.Delete(objects[5].get(), [&](void* const& p) {
    ++calls;
    EXPECT_EQ(p, objects[5].get());
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(tree.Delete(objects[6].get(), nullptr));  // a null procedure stands for none
  EXPECT_TRUE(testing::TreeIsValid(tree, 18));
}

TEST_F(PointerTree, NearestLookupsAndBounds) {
  const auto sorted = SortedAddresses();
  void* out = nullptr;
  // One byte past an integer's start is still inside it, so the address falls strictly between two
  // neighbours. It is only compared, never read through.
  char* between = static_cast<char*>(sorted[4]) + 1;
  ASSERT_TRUE(tree.Get(between, out, geMinGreaterEq));
  EXPECT_EQ(out, sorted[5]);
  ASSERT_TRUE(tree.Get(between, out, geMaxLessEq));
  EXPECT_EQ(out, sorted[4]);

  auto view = tree.GetView();
  view->SetLowerBound(sorted[3]);
  view->SetUpperBound(sorted[6]);
  std::vector<void*> seen;
  void* e = nullptr;
  while (view->Prior(e)) seen.push_back(e);
  EXPECT_EQ(seen, (std::vector<void*>{sorted[6], sorted[5], sorted[4], sorted[3]}));
}

TEST_F(PointerTree, GetMethodAnswersTheView) {
  auto view = tree.GetView();
  // The cast matters: a base part of the view may lie at another address than the interface
  // pointer.
  EXPECT_EQ(view->GetMethod(), static_cast<void*>(dynamic_cast<_BALANCEDTREEVIEW*>(view.get())));
  // The temporary view exists alongside view, so their addresses must differ.
  EXPECT_NE(tree.GetView()->GetMethod(), view->GetMethod());
}

TEST_F(PointerTree, ClearHandsOverEveryPointer) {
  std::vector<void*> disposed;
  // The procedure only records the pointers; freeing them stays with objects.
  tree.clear([&](void* const& p) { disposed.push_back(p); });
  EXPECT_TRUE(tree.Empty());
  std::sort(disposed.begin(), disposed.end(), [](void* a, void* b) {
    return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
  });
  EXPECT_EQ(disposed, SortedAddresses());
  // Clearing a tree that is already empty, with no procedure, must also work.
  tree.clear(nullptr);
}

TEST(PointerTreeAlloc, NodeBlocksHaveNoKeyField) {
  _oTBalancedTree tree(nullptr);
  ASSERT_NE(tree.Allocator(), nullptr);
  // The tree allocates blocks of exactly this node size, which the next check shows to be smaller
  // than a node with separate key and element.
  EXPECT_EQ(tree.Allocator()->AllocSize(), static_cast<int32_t>(sizeof(_RBalancedtreeNode)));
  EXPECT_LT(sizeof(_RBalancedtreeNode), sizeof(RBalancedtreeNode<void*, void*>));
  int a = 0, b = 0;
  tree.Insert(&a, true);
  tree.Insert(&b, true);
  EXPECT_TRUE(testing::TreeIsValid(tree, 2));
}

}  // namespace
}  // namespace kov::containers
