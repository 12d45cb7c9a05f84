#include "containers/quicksort.h"

#include <random>

#include "containers/handlers.h"

namespace kov::containers {

std::unique_ptr<TSortObject> TQuickSortObject::Create() {
  return std::make_unique<TQuickSortObject>();
}

void TQuickSortObject::Sort() {
  if (StartPosition >= EndPosition) return;
  if (!ComparisonFunction)
    throw EAssertionFailed("Assertion failed: no comparison function (QuickSrt)");
  if (!SwapProcedure) throw EAssertionFailed("Assertion failed: no swap procedure (QuickSrt)");
  if (DoShuffle) {
    for (int32_t i = StartPosition; i < EndPosition; ++i) {
      SwapProcedure(i, i + Random(EndPosition - i));
    }
  }
  SortBetween(StartPosition, EndPosition);
}

// The pivot is a position that follows its element through the swaps. Equal
// elements stop both scans, so runs of equal elements are split and swapped.
void TQuickSortObject::SortBetween(int32_t L, int32_t R) {
  int32_t I = L;
  int32_t J = R;
  int32_t P = (L + R) / 2;
  do {
    while (ComparisonFunction(I, P) == TComparisonResult::LessThan) ++I;
    while (ComparisonFunction(J, P) == TComparisonResult::GreaterThan) --J;
    if (I <= J) {
      SwapProcedure(I, J);
      if (P == I) {
        P = J;
      } else if (P == J) {
        P = I;
      }
      ++I;
      --J;
    }
  } while (I <= J);
  if (OnPartialIteration) OnPartialIteration();
  if (L < J) SortBetween(L, J);
  if (I < R) SortBetween(I, R);
}

int32_t TQuickSortObject::Random(int32_t Range) {
  if (!fSeeded) {
    fRandSeed = static_cast<int32_t>(std::random_device{}());
    fSeeded = true;
  }
  return FixRandInt(Range, fRandSeed);
}

void Sort(int32_t StartPosition, int32_t endPosition, const TComparisonFunction& ComparisonFn,
          const TSwapProcedure& SwapProc, CSortObject SrtClass) {
  std::unique_ptr<TSortObject> sorter = (SrtClass ? SrtClass : &TQuickSortObject::Create)();
  sorter->StartPosition = StartPosition;
  sorter->EndPosition = endPosition;
  sorter->ComparisonFunction = ComparisonFn;
  sorter->SwapProcedure = SwapProc;
  sorter->Sort();
}

}  // namespace kov::containers
