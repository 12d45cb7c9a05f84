/*
 * Wraps the shared tree core for untyped pointers, passing each pointer as both element and key
 * and leaving searching, balancing and node release to the core.
 */
#include "containers/trees/pointer_balanced_tree.h"

#include <new>

namespace kov::containers {

// The one explicit instantiation behind the header's extern template declaration; without it,
// other units could fail to link.
template class BalancedTreeCore<void*, void*, TStandardPointerHandler, _RBalancedtreeNode>;

_BALANCEDTREEVIEW::_BALANCEDTREEVIEW(PointerTreeCore* ABalTree) : BalancedTreeViewImpl(ABalTree) {}

void* _BALANCEDTREEVIEW::GetMethod() { return this; }

bool _oTBalancedTree::Insert(void* ELEMENT, bool raiseDuplicateexception) {
  InsertNode(ELEMENT, raiseDuplicateexception, [ELEMENT](void* block) {
    // The links and level stay unset here; InsertNode fills them once this returns.
    auto* node = ::new (block) _RBalancedtreeNode;
    node->Element = ELEMENT;
    return node;
  });
  return true;
}

bool _oTBalancedTree::Delete(void* KEY, const _BalancedTreeDisposeProc& DisposeProc) {
  return DeleteNode(KEY, DisposeProc);
}

bool _oTBalancedTree::Get(void* KEY, void*& Element, TGetEndCondition GECondition) const {
  NodePtr node = nullptr;
  if (!InternalGet(KEY, node, GECondition)) return false;
  Element = GetNodeElement(node);
  return true;
}

std::shared_ptr<_IBALANCEDTREEVIEW> _oTBalancedTree::GetView() {
  return std::make_shared<_BALANCEDTREEVIEW>(this);
}

void _oTBalancedTree::clear(const _BalancedTreeDisposeProc& DisposeProc) {
  ClearNodes(DisposeProc);
}

}  // namespace kov::containers
