#include "containers/quicksort.h"

#include <atomic>
#include <random>

namespace kov::containers {

namespace detail {

void NoComparisonFunction() {
  throw EAssertionFailed("Assertion failed: no comparison function (QuickSrt)");
}

void NoSwapProcedure() { throw EAssertionFailed("Assertion failed: no swap procedure (QuickSrt)"); }

int32_t NewShuffleSeed() {
  // Reading the system's entropy source for every sort costs more than
  // sorting a few hundred elements; it seeds a counter once instead, and each
  // sort takes the next counter value through the SplitMix64 finaliser.
  static std::atomic<uint64_t> counter{(static_cast<uint64_t>(std::random_device{}()) << 32) ^
                                       std::random_device{}()};
  uint64_t z = counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int32_t>(static_cast<uint32_t>(z ^ (z >> 31)));
}

}  // namespace detail

std::unique_ptr<TSortObject> TQuickSortObject::Create() {
  return std::make_unique<TQuickSortObject>();
}

void TQuickSortObject::Sort() {
  if (StartPosition >= EndPosition) return;
  if (!ComparisonFunction) detail::NoComparisonFunction();
  if (!SwapProcedure) detail::NoSwapProcedure();
  if (DoShuffle) {
    if (!fSeeded) {
      fRandSeed = detail::NewShuffleSeed();
      fSeeded = true;
    }
    auto exchangeAt = [this](int32_t a, int32_t b) { SwapProcedure(a, b); };
    detail::ShufflePositions(StartPosition, EndPosition, exchangeAt, fRandSeed);
  }
  SortBetween(StartPosition, EndPosition);
}

// The callbacks are read from the object at every call, so a callback that
// replaces one of them takes effect at once.
void TQuickSortObject::SortBetween(int32_t L, int32_t R) {
  auto compareAt = [this](int32_t a, int32_t b) {
    return detail::ComparisonSign(ComparisonFunction(a, b));
  };
  auto exchangeAt = [this](int32_t a, int32_t b) { SwapProcedure(a, b); };
  auto afterPartition = [this] {
    if (OnPartialIteration) OnPartialIteration();
  };
  detail::QuickSortPositions(L, R, compareAt, exchangeAt, afterPartition);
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
