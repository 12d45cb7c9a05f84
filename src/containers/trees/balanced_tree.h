#pragma once

// The library's ordered map and ordered set, in three forms:
// - GBalancedTree: the caller gives key and element separately;
// - GSelfMappingBalancedTree: the key of an element comes from a key
//   provider, so the caller inserts elements only;
// - GSetBalancedTree: the element is its own key.
// Keys are ordered by the key handler's Compare. Besides exact look-ups the
// tree finds the smallest key not below a given one and the greatest key not
// above it. The tree owns its nodes, never what an element refers to: elements
// are handed to a dispose procedure only when the caller passes one.
//
// In the key-deriving forms the key is taken from the element once, at
// insertion; an element whose key changes while stored would break the order,
// so callers must not change stored keys.

#include <memory>
#include <utility>

#include "containers/trees/balanced_tree_core.h"
#include "containers/trees/balanced_tree_view.h"
#include "containers/handlers.h"

namespace kov::containers {

// Not thread-safe: one thread at a time. Views of a tree share its thread.
template <class TElement, class TKey, class THandler>
class GBalancedTree
    : public BalancedTreeCore<TElement, TKey, THandler, RBalancedtreeNode<TElement, TKey>> {
  using Core = BalancedTreeCore<TElement, TKey, THandler, RBalancedtreeNode<TElement, TKey>>;
  using Node = RBalancedtreeNode<TElement, TKey>;

 public:
  using Core::Core;

  // Adds the pair. On a key already present: raises "Already present in
  // tree" when raiseDuplicateexception is set, else keeps the stored element
  // (the given one is neither stored nor disposed). Always true.
  bool Insert(const TKey& KEY, const TElement& ELEMENT, bool raiseDuplicateexception) {
    this->InsertNode(KEY, raiseDuplicateexception, [&](void* block) {
      return ::new (block) Node{{}, ELEMENT, KEY};
    });
    return true;
  }
  bool Insert(const TKey& KEY, TElement&& ELEMENT, bool raiseDuplicateexception) {
    this->InsertNode(KEY, raiseDuplicateexception, [&](void* block) {
      return ::new (block) Node{{}, std::move(ELEMENT), KEY};
    });
    return true;
  }

  // Removes the pair of KEY, handing its element to DisposeProc first.
  // Answers whether the key was present.
  bool Delete(const TKey& KEY, const BalancedTreeDisposeProc<TElement>& DisposeProc) {
    return this->DeleteNode(KEY, DisposeProc);
  }
  bool Delete(const TKey& KEY) { return this->DeleteNode(KEY, {}); }

  // The element of KEY, or of the nearest key GECondition allows. Element is
  // meaningful only when the result is true.
  bool Get(const TKey& KEY, TElement& Element, TGetEndCondition GECondition) const {
    typename Core::NodePtr node = nullptr;
    if (!this->InternalGet(KEY, node, GECondition)) return false;
    Element = this->GetNodeElement(node);
    return true;
  }

  // A new cursor over this tree, before its first step. The tree must
  // outlive the cursor's use; a cursor used after the tree is gone raises.
  std::shared_ptr<IGBALANCEDTREEVIEW<TElement, TKey, THandler>> GetView() {
    return std::make_shared<GBALANCEDTREEVIEW<TElement, TKey, THandler>>(this);
  }

  void clear() { this->ClearNodes({}); }
  // Hands every element to DisposeProc, children before their parent.
  void clear(const BalancedTreeDisposeProc<TElement>& DisposeProc) {
    this->ClearNodes(DisposeProc);
  }
};

template <class TElement, class TKey, class THandler, class TProvider>
class GSelfMappingBalancedTree : public GBalancedTree<TElement, TKey, THandler> {
 public:
  using GBalancedTree<TElement, TKey, THandler>::GBalancedTree;

  static decltype(auto) GetElementKey(const TElement& ELEMENT) {
    return TProvider::GetElementKey(ELEMENT);
  }

  // The element's own key is the only key of a self-mapping tree: the key
  // argument of the base's insertion is not used, the element is inserted
  // under GetElementKey of it (a stored key that differs from it would order
  // the tree by a key no look-up can find).
  bool Insert(const TKey& /*KEY*/, const TElement& ELEMENT, bool raiseDuplicateexception) {
    return Insert(ELEMENT, raiseDuplicateexception);
  }
  bool Insert(const TKey& /*KEY*/, TElement&& ELEMENT, bool raiseDuplicateexception) {
    const TKey key = GetElementKey(ELEMENT);
    return GBalancedTree<TElement, TKey, THandler>::Insert(key, std::move(ELEMENT),
                                                           raiseDuplicateexception);
  }

  // Inserts the element under its own key, as the two-argument insertion.
  bool Insert(const TElement& ELEMENT, bool raiseDuplicateexception) {
    auto&& key = GetElementKey(ELEMENT);
    return GBalancedTree<TElement, TKey, THandler>::Insert(key, ELEMENT, raiseDuplicateexception);
  }
};

template <class T, class THandler>
class GSetBalancedTree : public GSelfMappingBalancedTree<T, T, THandler, GSelfProvider<T>> {
 public:
  using GSelfMappingBalancedTree<T, T, THandler, GSelfProvider<T>>::GSelfMappingBalancedTree;
};

}  // namespace kov::containers
