#pragma once

// The older, non-generic balanced tree: an ordered set of untyped pointers
// (object references), each its own key, ordered by address. It is the same
// AA tree and cursor as the generic tree; its nodes carry no separate key,
// and its cursor interface adds GetMethod, which answers the view object.

#include <memory>

#include "containers/trees/balanced_tree_core.h"
#include "containers/trees/balanced_tree_view.h"
#include "containers/handlers.h"

namespace kov::containers {

struct _RBalancedtreeNode : BalancedTreeLinks {
  void* Element;

  void* const& NodeKey() const { return Element; }
  void TakeContent(_RBalancedtreeNode& from) { Element = from.Element; }
};
using _PBalancedtreeNode = _RBalancedtreeNode*;

using _BalancedTreeDisposeProc = BalancedTreeDisposeProc<void*>;
using _BalancedTree_Element_FilterFn = BalancedTree_Element_FilterFn<void*>;
using _BalancedTree_Key_FilterFn = BalancedTree_Key_FilterFn<void*>;

class _IBALANCEDTREEVIEW : public IGBALANCEDTREEVIEW<void*, void*, TStandardPointerHandler> {
 public:
  // The view object itself.
  virtual void* GetMethod() = 0;
};

using PointerTreeCore = BalancedTreeCore<void*, void*, TStandardPointerHandler, _RBalancedtreeNode>;
extern template class BalancedTreeCore<void*, void*, TStandardPointerHandler, _RBalancedtreeNode>;

class _BALANCEDTREEVIEW : public BalancedTreeViewImpl<void*, void*, TStandardPointerHandler,
                                                      _RBalancedtreeNode, _IBALANCEDTREEVIEW> {
 public:
  explicit _BALANCEDTREEVIEW(PointerTreeCore* ABalTree);
  void* GetMethod() override;
};

// Not thread-safe: one thread at a time. Views of a tree share its thread.
class _oTBalancedTree : public PointerTreeCore {
 public:
  using PointerTreeCore::PointerTreeCore;

  // Adds the pointer. On one already present: raises "Already present in
  // tree" when raiseDuplicateexception is set, else changes nothing. Always
  // true.
  bool Insert(void* ELEMENT, bool raiseDuplicateexception);
  // Removes the pointer, handing it to DisposeProc (when set) first.
  bool Delete(void* KEY, const _BalancedTreeDisposeProc& DisposeProc);
  // The pointer itself, or the nearest one GECondition allows.
  bool Get(void* KEY, void*& Element, TGetEndCondition GECondition) const;
  std::shared_ptr<_IBALANCEDTREEVIEW> GetView();
  void clear(const _BalancedTreeDisposeProc& DisposeProc);
};

}  // namespace kov::containers
