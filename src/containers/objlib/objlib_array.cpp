/*
 * Stores object pointers in a block of FCapacity slots addressed from 1, with FSize marking how
 * many are in use. Public operations check type and index before they touch Slot, which checks
 * nothing itself. FSorted ties the changes to the searches: edits compare the elements they touch
 * and may turn it off, the sorts turn it on, and BinarySearch raises an error without it unless
 * the array is empty. QuickSort keeps its pending ranges as buckets on a TStack.
 */
#include "containers/objlib/objlib_array.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "containers/objlib/objlib_buckets.h"
#include "containers/objlib/objlib_errors.h"
#include "containers/objlib/objlib_stack.h"

namespace kov::containers {

KOV_OBJLIB_DEFINE_CLASS(TArray, TContainer)

TArray::TArray(const TClass& InObjectType, TCompareFunc InCompareFunc, TArrayIndex InCapacity,
               TArrayIndex InDelta) {
  if (InCapacity == 0) RaiseInvalidArrayCapacity();
  FObjectType = &InObjectType;
  FOwnership = true;
  FCompareFunc = InCompareFunc;
  FCapacity = InCapacity;
  FDelta = InDelta;
  FSorted = true;
  pObjArray.assign(InCapacity, nullptr);
}

// Clear must run here: the base class declares it pure virtual, and its destructor could no longer
// reach this one.
TArray::~TArray() { Clear(); }

void TArray::CheckIndex(int32_t Index) const {
  if (Index < 1 || Index > FSize) RaiseInvalidIndex();
}

TObject* TArray::GetObj(int32_t Index) const {
  CheckIndex(Index);
  return Slot(Index);
}

void TArray::SetObj(int32_t Index, TObject* Obj) {
  CheckType(Obj);
  CheckIndex(Index);
  TObject* old = Slot(Index);
  // Storing the element that is already there must not destroy it.
  if (old != Obj) ReleaseObj(old);
  Slot(Index) = Obj;
  CheckSortedState(Index);
}

// Requires InCapacity to be at least FSize, or the copy would run past the new block; both callers
// ensure it.
void TArray::ReplaceBlock(TArrayIndex InCapacity) {
  std::vector<TObject*> block(InCapacity, nullptr);
  std::copy_n(pObjArray.begin(), FSize, block.begin());
  pObjArray.swap(block);
  FCapacity = InCapacity;
}

void TArray::Insert(TObject* Obj) {
  CheckType(Obj);
  if (FSize >= kMaxArrayElements) RaiseContainerIsFull();
  if (FSize >= FCapacity) {
    if (FDelta == 0) RaiseContainerIsFull();
    // The sum is computed as int, so it cannot wrap at 16 bits: capacity 16000 with delta 1000
    // gives 17000, cut to 16379.
    ReplaceBlock(static_cast<TArrayIndex>(std::min(FCapacity + FDelta, kMaxArrayElements)));
  }
  ++FSize;
  Slot(FSize) = Obj;
  CheckSortedState(FSize);
}

void TArray::Delete(int32_t Index) {
  CheckIndex(Index);
  ReleaseObj(Slot(Index));
  if (Index < FSize) {
    Slot(Index) = Slot(FSize);
    // The size drops first so that the check sees the new end. Deleting position 2 of 1, 2, 3, 4
    // leaves 1, 4, 3, and comparing 4 with 3 turns the flag off.
    --FSize;
    CheckSortedState(Index);
  } else {
    --FSize;
  }
  if (FSize < 2) FSorted = true;
}

void TArray::LocalSwap(int32_t Index1, int32_t Index2) { std::swap(Slot(Index1), Slot(Index2)); }

void TArray::Swap(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  LocalSwap(Index1, Index2);
  if (FSorted && FCompareFunc(Slot(Index1), Slot(Index2)) != cmpEqual) FSorted = false;
}

void TArray::SetCapacity(TArrayIndex InCapacity) {
  if (InCapacity == 0) RaiseInvalidArrayCapacity();
  if (InCapacity == FCapacity) return;
  if (InCapacity < FSize) RaiseNewArraySizeTooSmall();
  ReplaceBlock(InCapacity);
}

void TArray::SetCompareFunc(TCompareFunc InCompareFunc) {
  FCompareFunc = InCompareFunc;
  // The flag now stays off through inserts, until a sort, Clear or a Delete that leaves fewer than
  // two elements turns it on.
  FSorted = false;
}

// Compares only the neighbours of Index, which is enough because the rest was in order while the
// flag was on. It never turns the flag on.
void TArray::CheckSortedState(int32_t Index) {
  if (FSize < 2 || !FSorted) return;
  if (Index == FSize) {
    FSorted = FCompareFunc(Slot(Index - 1), Slot(Index)) != cmpGreater;
  } else if (Index == 1) {
    FSorted = FCompareFunc(Slot(1), Slot(2)) != cmpGreater;
  } else {
    FSorted = FCompareFunc(Slot(Index - 1), Slot(Index)) != cmpGreater &&
              FCompareFunc(Slot(Index), Slot(Index + 1)) != cmpGreater;
  }
}

int32_t TArray::BinarySearch(const TObject* Obj) const {
  CheckType(Obj);
  if (!FSorted && FSize != 0) RaiseArrayNotSorted();
  int32_t low = 1, high = FSize;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    switch (FCompareFunc(Obj, Slot(middle))) {
      case cmpLess:
        high = middle - 1;
        break;
      case cmpGreater:
        low = middle + 1;
        break;
      default:
        // Any equal element ends the search, not the first one: among four equal elements the
        // result is position 2.
        return middle;
    }
  }
  return 0;
}

int32_t TArray::LinearSearch(const TObject* Obj) const {
  CheckType(Obj);
  for (int32_t p = 1; p <= FSize; ++p) {
    if (FCompareFunc(Slot(p), Obj) == cmpEqual) return p;
  }
  return 0;
}

void TArray::ShellSort() {
  int32_t gap = FSize;
  while (gap > 1) {
    gap /= 2;
    bool exchanged;
    do {
      exchanged = false;
      for (int32_t i = 1; i <= FSize - gap; ++i) {
        if (FCompareFunc(Slot(i), Slot(i + gap)) == cmpGreater) {
          LocalSwap(i, i + gap);
          exchanged = true;
        }
      }
    } while (exchanged);
  }
  FSorted = true;
}

// Moves the median of the three elements to High, where QuickSort takes its pivot. With 1, 5, 9 at
// Low, Middle, High, the 5 goes to High. On ties that leave no strict median, nothing moves.
void TArray::AdjustPivot(int32_t Low, int32_t Middle, int32_t High) {
  if (High - Low <= 5) return;
  const TCompareFunc C = FCompareFunc;
  const TObject* lo = Slot(Low);
  const TObject* mid = Slot(Middle);
  const TObject* hi = Slot(High);
  const TComparison midHi = C(mid, hi), midLo = C(mid, lo);
  if ((midHi == cmpLess && midLo == cmpGreater) || (midHi == cmpGreater && midLo == cmpLess)) {
    LocalSwap(Middle, High);
    return;
  }
  const TComparison loMid = C(lo, mid), loHi = C(lo, hi);
  if ((loMid == cmpLess && loHi == cmpGreater) || (loMid == cmpGreater && loHi == cmpLess)) {
    LocalSwap(Low, High);
  }
}

namespace {

// A pending range of the quicksort: two 16-bit positions in a four-byte bucket.
struct Range {
  // Unsigned is enough: an empty part may end at 0 or start one past the last position, at most
  // 16380.
  uint16_t low;
  uint16_t high;
};
static_assert(sizeof(Range) == 4);

void PushRange(TStack& stack, int32_t low, int32_t high) {
  const Range r{static_cast<uint16_t>(low), static_cast<uint16_t>(high)};
  auto bucket = std::make_unique<TBucket>(static_cast<uint16_t>(4), &r);
  stack.Push(bucket.get());
  bucket.release();
}

}  // namespace

void TArray::QuickSort() {
  auto stack = std::make_unique<TStack>(TBucket::ClassInfo());
  PushRange(*stack, 1, FSize);
  while (!stack->IsEmpty()) {
    auto* top = static_cast<TBucket*>(stack->PeekTop());
    Range r;
    top->GetData(&r);
    const int32_t low = r.low, high = r.high;
    if (low >= high) {
      DestroyObject(stack->Pop());
      continue;
    }
    int32_t I = low, J = high;
    AdjustPivot(low, (low + high) / 2, high);
    const TObject* pivot = Slot(high);
    do {
      // The bound only matters for a compare function that finds the pivot less
      // than itself; a consistent one stops on the pivot at the latest.
      while (I < high && FCompareFunc(Slot(I), pivot) == cmpLess) ++I;
      // J steps down on every round, which skips the pivot at high and ends the loop even when
      // elements equal to the pivot stop both scans.
      --J;
      while (I < J && FCompareFunc(pivot, Slot(J)) == cmpLess) --J;
      if (I < J) LocalSwap(I, J);
    } while (I < J);
    LocalSwap(I, high);
    Range kept, pushed;
    if (I - low < high - I) {
      kept = {static_cast<uint16_t>(low), static_cast<uint16_t>(I - 1)};
      pushed = {static_cast<uint16_t>(I + 1), static_cast<uint16_t>(high)};
    } else {
      kept = {static_cast<uint16_t>(I + 1), static_cast<uint16_t>(high)};
      pushed = {static_cast<uint16_t>(low), static_cast<uint16_t>(I - 1)};
    }
    top->SetData(&kept);
    PushRange(*stack, pushed.low, pushed.high);
  }
  FSorted = true;
}

void TArray::ForEachCallProc(TProcIterator ProcIterator, int32_t CallBackData) {
  // FSize is read again at each step, so a callback that deletes position i makes the loop skip
  // the element moved into it.
  for (int32_t i = 1; i <= FSize; ++i) ProcIterator(Slot(i), CallBackData);
}

void TArray::ForEachCallMethod(const TMethodIterator& MethodIterator, int32_t CallBackData) {
  for (int32_t i = 1; i <= FSize; ++i) MethodIterator(Slot(i), CallBackData);
}

void TArray::Clear() {
  for (int32_t i = 1; i <= FSize; ++i) ReleaseObj(Slot(i));
  FSorted = true;
  FSize = 0;
}

}  // namespace kov::containers
