#pragma once

// Bidirectional cursor over one balanced tree: walks the elements in key
// order, forwards or backwards, optionally between an inclusive lower and
// upper bound (each switchable) and thinned by an element filter and a key
// filter. Obtained only from a tree's GetView and shared by reference count.
//
// A forward step checks only the upper bound and a backward step only the
// lower bound: a walk starts at the bound on its own side, and stepping past
// the far bound leaves the cursor on that node so that stepping back returns
// to the last element inside the range.

#include <memory>

#include "containers/trees/balanced_tree_core.h"

namespace kov::containers {

// Filters answer true to keep an element; an empty filter keeps everything.
template <class TElement>
using BalancedTree_Element_FilterFn = Callback<bool(const TElement& aElement)>;
template <class TKey>
using BalancedTree_Key_FilterFn = Callback<bool(const TKey& aKey)>;

template <class TElement, class TKey, class THandler>
class IGBALANCEDTREEVIEW {
 public:
  virtual ~IGBALANCEDTREEVIEW() = default;

  virtual BalancedTree_Element_FilterFn<TElement> GetFilter() const = 0;
  virtual void SetFilter(BalancedTree_Element_FilterFn<TElement> filter) = 0;
  virtual BalancedTree_Key_FilterFn<TKey> GetKeyFilter() const = 0;
  virtual void SetKeyFilter(BalancedTree_Key_FilterFn<TKey> filter) = 0;
  // The outputs are meaningful only when the result is true.
  virtual bool Current(TElement& Element) = 0;
  virtual bool CurrentKey(TKey& Key) = 0;
  virtual bool Next(TElement& Element) = 0;
  virtual bool NextKey(TKey& Key) = 0;
  virtual bool Prior(TElement& Element) = 0;
  virtual bool PriorKEY(TKey& Key) = 0;
  // Back to the initial state: the next step starts from an end.
  virtual void InitialiseCursor() = 0;
  virtual bool GetHasUpperBound() const = 0;
  virtual void SetHasUpperBound(bool value) = 0;
  virtual TKey GetUpperBound() const = 0;
  virtual void SetUpperBound(const TKey& value) = 0;
  virtual bool GetHasLowerBound() const = 0;
  virtual void SetHasLowerBound(bool value) = 0;
  virtual TKey GetLowerBound() const = 0;
  virtual void SetLowerBound(const TKey& value) = 0;
};

// The view's state machine over any tree built on BalancedTreeCore; TInterface
// is the cursor interface it implements.
template <class TElement, class TKey, class THandler, class TNode, class TInterface>
class BalancedTreeViewImpl : public TInterface, private BalancedTreeCursorHook {
 public:
  using Tree = BalancedTreeCore<TElement, TKey, THandler, TNode>;

  explicit BalancedTreeViewImpl(Tree* ABalTree) : fBTree(ABalTree) {
    fNode = fBTree->BOFMarker();
    fBTree->AttachCursor(this);
  }
  BalancedTreeViewImpl(const BalancedTreeViewImpl&) = delete;
  BalancedTreeViewImpl& operator=(const BalancedTreeViewImpl&) = delete;
  ~BalancedTreeViewImpl() override {
    if (!fTreeGone) fBTree->DetachCursor(this);
  }

  BalancedTree_Element_FilterFn<TElement> GetFilter() const override { return fFilter; }
  void SetFilter(BalancedTree_Element_FilterFn<TElement> filter) override {
    fFilter = std::move(filter);
  }
  BalancedTree_Key_FilterFn<TKey> GetKeyFilter() const override { return fKeyFilter; }
  void SetKeyFilter(BalancedTree_Key_FilterFn<TKey> filter) override {
    fKeyFilter = std::move(filter);
  }

  bool Current(TElement& Element) override {
    if (!OnElement()) return false;
    Element = fBTree->GetNodeElement(fNode);
    return true;
  }
  bool CurrentKey(TKey& Key) override {
    if (!OnElement()) return false;
    Key = fBTree->GetNodeKey(fNode);
    return true;
  }
  bool Next(TElement& Element) override {
    if (!StepForward()) return false;
    Element = fBTree->GetNodeElement(fNode);
    return true;
  }
  bool NextKey(TKey& Key) override {
    if (!StepForward()) return false;
    Key = fBTree->GetNodeKey(fNode);
    return true;
  }
  bool Prior(TElement& Element) override {
    if (!StepBackward()) return false;
    Element = fBTree->GetNodeElement(fNode);
    return true;
  }
  bool PriorKEY(TKey& Key) override {
    if (!StepBackward()) return false;
    Key = fBTree->GetNodeKey(fNode);
    return true;
  }

  void InitialiseCursor() override {
    fCursorState = csBOF_EOF;
    fNodeDeleted = false;
    if (!fTreeGone) fNode = fBTree->BOFMarker();
  }

  bool GetHasUpperBound() const override { return fHasUpperBound; }
  void SetHasUpperBound(bool value) override { fHasUpperBound = value; }
  TKey GetUpperBound() const override { return fUpperBound; }
  void SetUpperBound(const TKey& value) override {
    fUpperBound = value;
    fHasUpperBound = true;
  }
  bool GetHasLowerBound() const override { return fHasLowerBound; }
  void SetHasLowerBound(bool value) override { fHasLowerBound = value; }
  TKey GetLowerBound() const override { return fLowerBound; }
  void SetLowerBound(const TKey& value) override {
    fLowerBound = value;
    fHasLowerBound = true;
  }

  TCursorState CursorState() const { return fCursorState; }

 private:
  // A cursor whose tree is gone, or whose current element was deleted under
  // it, has no position to step from: it must be re-initialised first.
  void CheckUsable() const {
    if (fTreeGone) throw Exception("Tree view used after its tree was destroyed");
    if (fCursorState == csActive && fNodeDeleted) {
      throw Exception("Tree view stands on a deleted element; initialise the cursor first");
    }
  }

  bool OnElement() const {
    CheckUsable();
    return fCursorState == csActive && fBTree->IsRealNode(fNode);
  }

  bool Accepts() const {
    if (fFilter && !fFilter(fBTree->GetNodeElement(fNode))) return false;
    if (fKeyFilter && !fKeyFilter(fBTree->GetNodeKey(fNode))) return false;
    return true;
  }

  bool StepForward() {
    CheckUsable();
    for (;;) {
      if (fCursorState == csActive) {
        if (!fBTree->GetNext(fNode)) return false;
      } else {
        const bool moved =
            fHasLowerBound ? fBTree->GetGE(fLowerBound, fNode) : fBTree->GetMin(fNode);
        if (!moved) return false;
        fCursorState = csActive;
        fNodeDeleted = false;
      }
      if (fHasUpperBound && Tree::CompareKeys(fBTree->GetNodeKey(fNode), fUpperBound) > 0) {
        return false;
      }
      if (Accepts()) return true;
    }
  }

  bool StepBackward() {
    CheckUsable();
    for (;;) {
      if (fCursorState == csActive) {
        if (!fBTree->GetPrevious(fNode)) return false;
      } else {
        const bool moved =
            fHasUpperBound ? fBTree->GetLE(fUpperBound, fNode) : fBTree->GetMax(fNode);
        if (!moved) return false;
        fCursorState = csActive;
        fNodeDeleted = false;
      }
      if (fHasLowerBound && Tree::CompareKeys(fBTree->GetNodeKey(fNode), fLowerBound) < 0) {
        return false;
      }
      if (Accepts()) return true;
    }
  }

  Tree* fBTree;
  TCursorState fCursorState = csBOF_EOF;
  bool fHasLowerBound = false;
  TKey fLowerBound{};
  bool fHasUpperBound = false;
  TKey fUpperBound{};
  BalancedTree_Element_FilterFn<TElement> fFilter;
  BalancedTree_Key_FilterFn<TKey> fKeyFilter;
};

template <class TElement, class TKey, class THandler>
class GBALANCEDTREEVIEW
    : public BalancedTreeViewImpl<TElement, TKey, THandler, RBalancedtreeNode<TElement, TKey>,
                                  IGBALANCEDTREEVIEW<TElement, TKey, THandler>> {
 public:
  using BalancedTreeViewImpl<TElement, TKey, THandler, RBalancedtreeNode<TElement, TKey>,
                             IGBALANCEDTREEVIEW<TElement, TKey, THandler>>::BalancedTreeViewImpl;
};

}  // namespace kov::containers
