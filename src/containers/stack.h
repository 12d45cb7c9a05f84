#pragma once

// GStack: a singly linked stack whose cells come from a fixed-size block
// allocator, and its view GSTACKVIEW, which finds, peeks at and removes
// elements below the top through a filter. Elements are held by value; the
// stack never owns what an element points to and never locks.
//
// A view refers to its stack by a plain reference. So that a view never
// follows a freed cell, the stack tells its live views when it unlinks a cell
// or is destroyed; a view whose cursor cell was removed, or whose stack is
// gone, raises on its next step.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "containers/fix_size_alloc.h"
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::containers {

// True accepts the element.
template <class T>
using GStackFilterFn = Callback<bool(const T& aElement)>;
template <class T>
using GStackDisposeProc = Callback<void(T& Element)>;

template <class T>
struct RStackPositionHolder {
  T Element;
  RStackPositionHolder* Next;  // the cell below, null at the bottom
};

template <class T>
class GSTACKVIEW;

template <class T>
class IGSTACKVIEW {
 public:
  virtual ~IGSTACKVIEW() = default;
  virtual GStackFilterFn<T> GetFilter() const = 0;
  virtual void SetFilter(GStackFilterFn<T> AFilter) = 0;
  // Removes the first accepted element below the cursor (from the top when the
  // cursor is on nothing); false when none is accepted.
  virtual bool Pop(T& Element) = 0;
  // Moves the cursor to the first accepted element below it; false (cursor on
  // nothing) at the bottom.
  virtual bool Peek(T& Element) = 0;
  virtual GSTACKVIEW<T>* GetMethod() = 0;
};

// Not thread-safe: one thread at a time.
template <class T>
class GStack {
 public:
  using PStackPositionHolder = RStackPositionHolder<T>*;

  // A null allocator class means DefaultAllocClass.
  explicit GStack(CAllocClass AllocatorClass = nullptr)
      : fAllocator(MakeAllocator(AllocatorClass, static_cast<int32_t>(sizeof(Cell)))) {}
  GStack(const GStack&) = delete;
  GStack& operator=(const GStack&) = delete;

  // Owners pop and dispose of their elements first; cells still held are given
  // back to the allocator here (their elements are not disposed of).
  ~GStack() {
    for (auto* view : fViews) view->fStack = nullptr;
    while (fNextOut) Unlink(nullptr, fNextOut);
  }

  void Push(const T& Element) {
    void* block = fAllocator->Alloc();
    try {
      fNextOut = new (block) Cell{Element, fNextOut};
    } catch (...) {
      fAllocator->Release(block);
      throw;
    }
    ++fNumElements;
  }

  bool Pop(T& Element) {
    if (!fNextOut) return false;
    Element = std::move(fNextOut->Element);
    Unlink(nullptr, fNextOut);
    return true;
  }

  // Pops until empty, handing each element (top first) to DisposeFn when set.
  void Clear(const GStackDisposeProc<T>& DisposeFn = {}) {
    T element{};
    while (Pop(element)) {
      if (DisposeFn) DisposeFn(element);
    }
  }

  std::shared_ptr<IGSTACKVIEW<T>> GetView() { return std::make_shared<GSTACKVIEW<T>>(*this); }

  int32_t Count() const { return fNumElements; }

 private:
  friend class GSTACKVIEW<T>;
  using Cell = RStackPositionHolder<T>;
  static_assert(alignof(Cell) <= alignof(std::max_align_t));

  // Unlinks cell (whose upper neighbour is above, null for the top) and gives it
  // back to the allocator. Views standing on it lose their cursor.
  void Unlink(Cell* above, Cell* cell) {
    (above ? above->Next : fNextOut) = cell->Next;
    for (auto* view : fViews) {
      if (view->fCurrentPosition == cell) {
        view->fCurrentPosition = nullptr;
        view->fCursorLost = true;
      }
    }
    cell->~Cell();
    fAllocator->Release(cell);
    --fNumElements;
  }

  Cell* fNextOut = nullptr;
  int32_t fNumElements = 0;
  std::unique_ptr<TBaseFixSizeAllocator> fAllocator;
  std::vector<GSTACKVIEW<T>*> fViews;  // live views, told about removed cells
};

template <class T>
class GSTACKVIEW final : public IGSTACKVIEW<T> {
 public:
  explicit GSTACKVIEW(GStack<T>& stack) : fStack(&stack) { fStack->fViews.push_back(this); }
  GSTACKVIEW(const GSTACKVIEW&) = delete;
  GSTACKVIEW& operator=(const GSTACKVIEW&) = delete;
  ~GSTACKVIEW() override {
    if (fStack) std::erase(fStack->fViews, this);
  }

  GStackFilterFn<T> GetFilter() const override { return fFilter; }
  void SetFilter(GStackFilterFn<T> AFilter) override { fFilter = std::move(AFilter); }

  bool Pop(T& Element) override {
    CheckUsable();
    Cell* above = fCurrentPosition;
    Cell* cell = Below(above);
    while (cell && !Accepts(cell->Element)) {
      above = cell;
      cell = cell->Next;
    }
    if (!cell) return false;
    Element = std::move(cell->Element);
    fCurrentPosition = above;
    fStack->Unlink(above, cell);
    return true;
  }

  bool Peek(T& Element) override {
    CheckUsable();
    Cell* cell = Below(fCurrentPosition);
    while (cell && !Accepts(cell->Element)) cell = cell->Next;
    fCurrentPosition = cell;
    if (!cell) return false;
    Element = cell->Element;
    return true;
  }

  GSTACKVIEW<T>* GetMethod() override { return this; }

 private:
  friend class GStack<T>;
  using Cell = RStackPositionHolder<T>;

  Cell* Below(Cell* cursor) const { return cursor ? cursor->Next : fStack->fNextOut; }
  // An empty filter accepts every element.
  bool Accepts(const T& element) const { return !fFilter || fFilter(element); }

  void CheckUsable() const {
    if (!fStack) throw Exception("The view's container has been freed");
    if (fCursorLost) throw Exception("The element under the view's cursor has been removed");
  }

  Cell* fCurrentPosition = nullptr;  // null before the first step
  GStackFilterFn<T> fFilter;
  GStack<T>* fStack;         // not owned; null once the stack is destroyed
  bool fCursorLost = false;  // the cursor cell was removed by someone else
};

}  // namespace kov::containers
