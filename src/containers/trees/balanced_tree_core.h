#pragma once

// The AA tree (Andersson's balanced search tree: every node carries a level
// instead of a colour) shared by the generic balanced trees and the older
// pointer tree. Nodes keep parent links, so a cursor steps to the next or
// previous key without a stack. The node type supplies the key of a node and
// how a node takes over another node's content.
//
// Cursors (views) register with their tree. A deletion that releases or
// overwrites the node a view stands on marks that view, and the view raises
// instead of reading the released node; a view whose element merely moved to
// another node (the successor trick of the deletion) follows it.

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "containers/containers_common.h"
#include "containers/fix_size_alloc.h"
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::containers {

// The link part of every node. The bottom sentinel (level 0, standing for
// every empty subtree) and the before-first and after-last markers are bare
// links.
struct BalancedTreeLinks {
  BalancedTreeLinks* Parent;
  BalancedTreeLinks* left;
  BalancedTreeLinks* Right;
  uint32_t Level;
};

// Node of the generic trees: the element and the key given at insertion.
template <class TElement, class TKey>
struct RBalancedtreeNode : BalancedTreeLinks {
  TElement Element;
  TKey Key;

  const TKey& NodeKey() const { return Key; }
  void TakeContent(RBalancedtreeNode& from) {
    Element = std::move(from.Element);
    Key = std::move(from.Key);
  }
};

template <class TElement, class TKey>
using PBalancedtreeNode = RBalancedtreeNode<TElement, TKey>*;

// Called with an element that leaves a tree; an empty callback means none.
template <class TElement>
using BalancedTreeDisposeProc = Callback<void(const TElement&)>;

// What a tree knows of a view that walks it.
struct BalancedTreeCursorHook {
  BalancedTreeLinks* fNode = nullptr;  // current position
  bool fNodeDeleted = false;           // the element at fNode left the tree
  bool fTreeGone = false;              // the tree was destroyed
  BalancedTreeCursorHook* fPrevHook = nullptr;
  BalancedTreeCursorHook* fNextHook = nullptr;
};

template <class TElement, class TKey, class THandler, class TNode>
class BalancedTreeCore {
 public:
  using NodePtr = BalancedTreeLinks*;
  using ElementType = TElement;
  using KeyType = TKey;
  using HandlerType = THandler;

  // Nodes from the general heap.
  BalancedTreeCore() { InitLinks(); }
  // Nodes from an allocator of AllocClass (null: the default class) made for
  // the node size.
  explicit BalancedTreeCore(CAllocClass AllocClass)
      : FAllocator(MakeAllocator(AllocClass, static_cast<int32_t>(sizeof(TNode)))),
        FUseAllocator(true) {
    InitLinks();
  }
  BalancedTreeCore(const BalancedTreeCore&) = delete;
  BalancedTreeCore& operator=(const BalancedTreeCore&) = delete;

  ~BalancedTreeCore() {
    for (BalancedTreeCursorHook* h = fCursors; h != nullptr; h = h->fNextHook) h->fTreeGone = true;
    fCursors = nullptr;
    NodePtr root = fRoot;
    fRoot = Bottom();
    clearfrom(root, nullptr);
  }

  bool Empty() const { return fRoot == &fBottom; }

  // The allocator the nodes come from; null when they come from the heap.
  TBaseFixSizeAllocator* Allocator() const { return FUseAllocator ? FAllocator.get() : nullptr; }

  // --- Cursor steps. Each moves or sets a node variable held by the caller
  // (a real node or one of the two markers) and answers whether it now stands
  // on an element.

  bool GetMin(NodePtr& node) const {
    if (Empty()) return false;
    NodePtr n = fRoot;
    while (n->left != &fBottom) n = n->left;
    node = n;
    return true;
  }

  bool GetMax(NodePtr& node) const {
    if (Empty()) return false;
    NodePtr n = fRoot;
    while (n->Right != &fBottom) n = n->Right;
    node = n;
    return true;
  }

  bool GetNext(NodePtr& node) const {
    if (node == &fEOF) return false;
    if (node == &fBOF) {
      if (GetMin(node)) return true;
      node = EOFMarker();
      return false;
    }
    if (node->Right != &fBottom) {
      NodePtr n = node->Right;
      while (n->left != &fBottom) n = n->left;
      node = n;
      return true;
    }
    NodePtr n = node, p = node->Parent;
    while (p != &fBottom && n == p->Right) {
      n = p;
      p = p->Parent;
    }
    if (p == &fBottom) {
      node = EOFMarker();
      return false;
    }
    node = p;
    return true;
  }

  bool GetPrevious(NodePtr& node) const {
    if (node == &fBOF) return false;
    if (node == &fEOF) {
      if (GetMax(node)) return true;
      node = BOFMarker();
      return false;
    }
    if (node->left != &fBottom) {
      NodePtr n = node->left;
      while (n->Right != &fBottom) n = n->Right;
      node = n;
      return true;
    }
    NodePtr n = node, p = node->Parent;
    while (p != &fBottom && n == p->left) {
      n = p;
      p = p->Parent;
    }
    if (p == &fBottom) {
      node = BOFMarker();
      return false;
    }
    node = p;
    return true;
  }

  // The node of the key, else of the smallest greater key.
  bool GetGE(const TKey& key, NodePtr& node) const {
    return InternalGet(key, node, geMinGreaterEq);
  }
  // The node of the key, else of the greatest smaller key.
  bool GetLE(const TKey& key, NodePtr& node) const { return InternalGet(key, node, geMaxLessEq); }

  const TKey& GetNodeKey(NodePtr node) const { return static_cast<const TNode*>(node)->NodeKey(); }
  const TElement& GetNodeElement(NodePtr node) const {
    return static_cast<const TNode*>(node)->Element;
  }
  static int32_t CompareKeys(const TKey& key1, const TKey& Key2) {
    return THandler::Compare(key1, Key2);
  }

  bool IsRealNode(NodePtr node) const {
    return node != &fBottom && node != &fBOF && node != &fEOF && node != nullptr;
  }
  NodePtr BOFMarker() const { return const_cast<NodePtr>(&fBOF); }
  NodePtr EOFMarker() const { return const_cast<NodePtr>(&fEOF); }

  // --- View registration.
  void AttachCursor(BalancedTreeCursorHook* h) {
    h->fPrevHook = nullptr;
    h->fNextHook = fCursors;
    if (fCursors != nullptr) fCursors->fPrevHook = h;
    fCursors = h;
  }
  void DetachCursor(BalancedTreeCursorHook* h) {
    if (h->fPrevHook != nullptr)
      h->fPrevHook->fNextHook = h->fNextHook;
    else
      fCursors = h->fNextHook;
    if (h->fNextHook != nullptr) h->fNextHook->fPrevHook = h->fPrevHook;
    h->fPrevHook = h->fNextHook = nullptr;
  }

 protected:
  // Adds a node under key unless the key is present: then raises "Already
  // present in tree" when asked, else changes nothing. make(block) constructs
  // the node's content in the block; it runs before any link changes, so a
  // failure leaves the tree as it was.
  template <class Make>
  void InsertNode(const TKey& key, bool raiseDuplicateexception, Make&& make) {
    // Descend to the empty link where the key belongs.
    NodePtr parent = Bottom();
    NodePtr* link = &fRoot;
    while (*link != &fBottom) {
      NodePtr t = *link;
      const int32_t c = CompareKeys(key, GetNodeKey(t));
      if (c == 0) {
        if (raiseDuplicateexception) throw Exception("Already present in tree");
        return;
      }
      parent = t;
      link = c < 0 ? &t->left : &t->Right;
    }
    TNode* n = NewNode(make);
    n->Parent = parent;
    n->left = n->Right = Bottom();
    n->Level = 1;
    *link = n;
    // On the way back up, Skew then Split each node of the path. Once a
    // subtree's root is below its parent's level, neither step can change that
    // parent or any node above it, so the climb ends there.
    NodePtr child = n;
    for (NodePtr t = parent; t != &fBottom && child->Level >= t->Level;) {
      NodePtr& top = LinkOf(t);
      Skew(top);
      Split(top);
      child = top;
      t = top->Parent;
    }
  }

  // Removes the pair of key, handing its element to proc first (before any
  // structural change). Answers whether the key was present.
  bool DeleteNode(const TKey& key, const BalancedTreeDisposeProc<TElement>& proc) {
    fDeleted = fLast = fReplaceDeletionWith = Bottom();
    const bool result = InternalDelete(fRoot, key, proc);
    fDeleted = fLast = fReplaceDeletionWith = Bottom();
    return result;
  }

  // Finds the node of key, or of the nearest key the condition allows.
  bool InternalGet(const TKey& key, NodePtr& out, TGetEndCondition condition) const {
    NodePtr t = fRoot;
    if (t == &fBottom) return false;
    int32_t c;
    for (;;) {
      c = CompareKeys(key, GetNodeKey(t));
      if (c == 0) {
        out = t;
        return true;
      }
      const NodePtr next = c < 0 ? t->left : t->Right;
      if (next == &fBottom) break;
      t = next;
    }
    // t is the deepest node of the descent: the condition applies here.
    switch (condition) {
      case geMinGreaterEq:
        out = t;
        return c < 0 ? true : GetNext(out);
      case geMaxLessEq:
        out = t;
        return c > 0 ? true : GetPrevious(out);
      default:
        return false;
    }
  }

  // Removes every node, post-order (children before their parent), handing
  // each element to proc (when set) before its node is released. Should proc
  // raise, the remaining nodes are released without it and the error passes
  // on; the tree is empty either way.
  void ClearNodes(const BalancedTreeDisposeProc<TElement>& proc) {
    for (BalancedTreeCursorHook* h = fCursors; h != nullptr; h = h->fNextHook) {
      if (IsRealNode(h->fNode)) h->fNodeDeleted = true;
    }
    NodePtr root = fRoot;
    fRoot = Bottom();
    clearfrom(root, proc ? &proc : nullptr);
  }

 private:
  void InitLinks() {
    fBottom = {&fBottom, &fBottom, &fBottom, 0};
    fBOF = {&fBottom, &fBottom, &fBottom, 0};
    fEOF = {&fBottom, &fBottom, &fBottom, 0};
    fRoot = fDeleted = fLast = fReplaceDeletionWith = Bottom();
  }

  NodePtr Bottom() { return &fBottom; }

  template <class Make>
  TNode* NewNode(Make& make) {
    void* block = FUseAllocator ? FAllocator->Alloc() : ::operator new(sizeof(TNode));
    try {
      return make(block);
    } catch (...) {
      ReleaseBlock(block);
      throw;
    }
  }

  void ReleaseBlock(void* block) {
    if (FUseAllocator)
      FAllocator->Release(block);
    else
      ::operator delete(block);
  }

  void DisposeNode(NodePtr node) {
    TNode* n = static_cast<TNode*>(node);
    n->~TNode();
    ReleaseBlock(n);
  }

  // Rotate right when the left child is on the same level.
  void Skew(NodePtr& t) {
    if (t == &fBottom || t->left->Level != t->Level) return;
    NodePtr l = t->left;
    l->Parent = t->Parent;
    t->left = l->Right;
    l->Right->Parent = t;
    l->Right = t;
    t->Parent = l;
    t = l;
  }

  // Rotate left and raise the new top when two right links share a level.
  void Split(NodePtr& t) {
    if (t == &fBottom || t->Right->Right->Level != t->Level) return;
    NodePtr r = t->Right;
    r->Parent = t->Parent;
    t->Right = r->left;
    r->left->Parent = t;
    r->left = t;
    t->Parent = r;
    ++r->Level;
    t = r;
  }

  // The link that holds t: its parent's child pointer, or the root.
  NodePtr& LinkOf(NodePtr t) {
    NodePtr p = t->Parent;
    if (p == &fBottom) return fRoot;
    return p->left == t ? p->left : p->Right;
  }

  bool InternalDelete(NodePtr& t, const TKey& key, const BalancedTreeDisposeProc<TElement>& proc) {
    if (t == &fBottom) return false;
    fLast = t;
    const int32_t c = CompareKeys(key, GetNodeKey(t));
    bool result;
    if (c < 0) {
      result = InternalDelete(t->left, key, proc);
    } else {
      if (c == 0) {
        fDeleted = t;
        if (proc) proc(GetNodeElement(t));
      }
      result = InternalDelete(t->Right, key, proc);
    }

    if (t == fLast) {
      // The deepest node of the path: the matched node or its successor.
      if (fDeleted == &fBottom) return result;
      NodePtr node = t;
      t = node->Right;
      if (t != &fBottom) t->Parent = node->Parent;
      if (node == fDeleted) {
        MarkCursorsDeleted(node);
        DisposeNode(node);
        fDeleted = Bottom();
      } else {
        fReplaceDeletionWith = node;
      }
      return true;
    }

    if (result) {
      if (fDeleted != &fBottom && fDeleted == t) {
        // The matched node keeps its place and takes its successor's content.
        MarkCursorsDeleted(t);
        static_cast<TNode*>(t)->TakeContent(*static_cast<TNode*>(fReplaceDeletionWith));
        MoveCursors(fReplaceDeletionWith, t);
        DisposeNode(fReplaceDeletionWith);
        fReplaceDeletionWith = Bottom();
        fDeleted = Bottom();
      }
      const int64_t level = t->Level;
      if (static_cast<int64_t>(t->left->Level) < level - 1 ||
          static_cast<int64_t>(t->Right->Level) < level - 1) {
        --t->Level;
      }
      if (t->Right->Level > t->Level) t->Right->Level = t->Level;
      Skew(t);
      Skew(t->Right);
      Skew(t->Right->Right);
      Split(t);
      Split(t->Right);
    }
    return result;
  }

  void clearfrom(NodePtr t, const BalancedTreeDisposeProc<TElement>* proc) {
    if (t == &fBottom) return;
    try {
      clearfrom(t->left, proc);
    } catch (...) {
      clearfrom(t->Right, nullptr);
      DisposeNode(t);
      throw;
    }
    try {
      clearfrom(t->Right, proc);
      if (proc != nullptr) (*proc)(GetNodeElement(t));
    } catch (...) {
      DisposeNode(t);
      throw;
    }
    DisposeNode(t);
  }

  void MarkCursorsDeleted(NodePtr node) {
    for (BalancedTreeCursorHook* h = fCursors; h != nullptr; h = h->fNextHook) {
      if (h->fNode == node) h->fNodeDeleted = true;
    }
  }

  void MoveCursors(NodePtr from, NodePtr to) {
    for (BalancedTreeCursorHook* h = fCursors; h != nullptr; h = h->fNextHook) {
      if (h->fNode == from && !h->fNodeDeleted) h->fNode = to;
    }
  }

  BalancedTreeLinks fBottom;
  NodePtr fDeleted;
  NodePtr fRoot;
  NodePtr fLast;
  BalancedTreeLinks fBOF;
  BalancedTreeLinks fEOF;
  NodePtr fReplaceDeletionWith;
  std::unique_ptr<TBaseFixSizeAllocator> FAllocator;
  bool FUseAllocator = false;
  BalancedTreeCursorHook* fCursors = nullptr;
};

}  // namespace kov::containers
