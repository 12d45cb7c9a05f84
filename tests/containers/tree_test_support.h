#pragma once

// Structure checks for the AA trees: walks the nodes through their public
// links and verifies the level and parent rules.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "containers/trees/balanced_tree_core.h"

namespace kov::containers::testing {

inline bool IsBottom(const BalancedTreeLinks* n) { return n->Level == 0; }

// The root, found by climbing from the minimum; null for an empty tree.
template <class Tree>
BalancedTreeLinks* RootOf(const Tree& tree) {
  BalancedTreeLinks* n = nullptr;
  if (!tree.GetMin(n)) return nullptr;
  while (!IsBottom(n->Parent)) n = n->Parent;
  return n;
}

// Checks every AA rule below n; answers the number of real nodes.
inline int CheckSubtree(const BalancedTreeLinks* n, const BalancedTreeLinks* parent,
                        ::testing::AssertionResult& ok) {
  if (IsBottom(n)) return 0;
  auto fail = [&](const char* what) {
    if (ok) ok = ::testing::AssertionFailure() << what << " at a node of level " << n->Level;
  };
  if (n->Parent != parent) fail("wrong parent link");
  if (n->left->Level + 1 != n->Level) fail("left child level is not one less");
  if (n->Right->Level != n->Level && n->Right->Level + 1 != n->Level) fail("right child level");
  if (!IsBottom(n->Right) && n->Right->Right->Level >= n->Level) fail("right-right level");
  if ((IsBottom(n->left) || IsBottom(n->Right)) && n->Level != 1) fail("leaf level not 1");
  return 1 + CheckSubtree(n->left, n, ok) + CheckSubtree(n->Right, n, ok);
}

template <class Tree>
::testing::AssertionResult TreeIsValid(const Tree& tree, int expectedCount) {
  ::testing::AssertionResult ok = ::testing::AssertionSuccess();
  BalancedTreeLinks* root = RootOf(tree);
  if (root == nullptr) {
    if (expectedCount != 0 || !tree.Empty()) return ::testing::AssertionFailure() << "empty?";
    return ok;
  }
  const int count = CheckSubtree(root, root->Parent, ok);
  if (ok && count != expectedCount) {
    return ::testing::AssertionFailure() << count << " nodes, expected " << expectedCount;
  }
  return ok;
}

// Keys in the order GetMin / GetNext visit them.
template <class Tree>
auto ForwardKeys(const Tree& tree) {
  std::vector<typename Tree::KeyType> keys;
  BalancedTreeLinks* n = tree.BOFMarker();
  while (tree.GetNext(n)) keys.push_back(tree.GetNodeKey(n));
  return keys;
}

// Keys in the order GetMax / GetPrevious visit them.
template <class Tree>
auto BackwardKeys(const Tree& tree) {
  std::vector<typename Tree::KeyType> keys;
  BalancedTreeLinks* n = tree.EOFMarker();
  while (tree.GetPrevious(n)) keys.push_back(tree.GetNodeKey(n));
  return keys;
}

}  // namespace kov::containers::testing
