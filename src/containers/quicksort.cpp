#include "containers/quicksort.h"

#include <random>

#include "containers/handlers.h"
#include "containers/sort_between.h"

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

// The partitioning of the shared quicksort, with a partial-iteration report
// after each step and both parts sorted by recursion.
void TQuickSortObject::SortBetween(int32_t L, int32_t R) {
  auto compareAt = [this](int32_t a, int32_t b) {
    switch (ComparisonFunction(a, b)) {
      case TComparisonResult::LessThan:
        return -1;
      case TComparisonResult::GreaterThan:
        return 1;
      default:
        return 0;
    }
  };
  auto exchangeAt = [this](int32_t a, int32_t b) { SwapProcedure(a, b); };
  int32_t I;
  int32_t J;
  detail::PartitionPositions(L, R, compareAt, exchangeAt, I, J);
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
