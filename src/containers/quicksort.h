#pragma once

// Sort objects that know nothing about the data they sort: the caller gives a
// comparison of two positions and a swap of two positions, and the object
// orders the positions StartPosition..EndPosition (both included) in place by
// calling them. Arrays, lists and datasets are sorted alike, without copying
// elements.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "containers/handlers.h"
#include "containers/sort_between.h"
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::containers {

enum class TComparisonResult : uint8_t { LessThan = 0, Equal = 1, GreaterThan = 2 };

// How the element at Index1 compares with the element at Index2.
using TComparisonFunction = Callback<TComparisonResult(int32_t Index1, int32_t Index2)>;
// Exchanges the elements at two positions; must accept two equal positions.
using TSwapProcedure = Callback<void(int32_t Index1, int32_t Index2)>;
using TProc = Callback<void()>;

// A broken precondition of the caller's code.
class EAssertionFailed : public Exception {
 public:
  KOV_ERROR_NAME("EAssertionFailed")
  using Exception::Exception;
};

class TSortObject {
 public:
  virtual ~TSortObject() = default;
  virtual void Sort() = 0;

  int32_t StartPosition = 0;
  int32_t EndPosition = 0;
  TComparisonFunction ComparisonFunction;
  TSwapProcedure SwapProcedure;
  // Called once per partitioning step when set: progress reports, or a turn
  // for other work.
  TProc OnPartialIteration;
};

// Class reference of a sort class: makes an object of it.
using CSortObject = std::unique_ptr<TSortObject> (*)();

namespace detail {

[[noreturn]] void NoComparisonFunction();
[[noreturn]] void NoSwapProcedure();

// A seed for a new sort's shuffle generator: different for every sort and
// every run, from a source seeded once per process.
int32_t NewShuffleSeed();

inline int32_t ComparisonSign(TComparisonResult r) {
  return r == TComparisonResult::LessThan ? -1 : (r == TComparisonResult::GreaterThan ? 1 : 0);
}

// The quicksort object's algorithm over position callbacks. Unlike
// SortPositionsBetween, both parts are sorted by recursion, and afterPartition
// runs after every partitioning step.
template <class CompareAt, class ExchangeAt, class AfterPartition>
void QuickSortPositions(int32_t L, int32_t R, CompareAt& compareAt, ExchangeAt& exchangeAt,
                        AfterPartition& afterPartition) {
  int32_t I;
  int32_t J;
  PartitionPositions(L, R, compareAt, exchangeAt, I, J);
  afterPartition();
  if (L < J) QuickSortPositions(L, J, compareAt, exchangeAt, afterPartition);
  if (I < R) QuickSortPositions(I, R, compareAt, exchangeAt, afterPartition);
}

// Swaps each position Start..End-1 with itself or a later one below End,
// drawn by the system's generator; End keeps its element.
template <class ExchangeAt>
void ShufflePositions(int32_t Start, int32_t End, ExchangeAt& exchangeAt, int32_t& seed) {
  for (int32_t i = Start; i < End; ++i) exchangeAt(i, i + FixRandInt(End - i, seed));
}

}  // namespace detail

// Not thread-safe: one thread at a time.
class TQuickSortObject : public TSortObject {
 public:
  static std::unique_ptr<TSortObject> Create();

  // Sorts the range. Unless DoShuffle is off, the positions before
  // EndPosition are first shuffled among themselves, which keeps ordered input
  // from producing the quadratic case.
  void Sort() override;

  bool DoShuffle = true;

 protected:
  void SortBetween(int32_t L, int32_t R);

 private:
  int32_t fRandSeed = 0;
  bool fSeeded = false;
};

// Sorts StartPosition..endPosition with an object of SrtClass (a
// TQuickSortObject when null) that keeps its class's shuffle default.
void Sort(int32_t StartPosition, int32_t endPosition, const TComparisonFunction& ComparisonFn,
          const TSwapProcedure& SwapProc, CSortObject SrtClass = nullptr);

// Callables for the free procedure other than the callback types themselves.
template <class Compare, class Swap>
concept PositionCallables = std::is_invocable_r_v<TComparisonResult, Compare&, int32_t, int32_t> &&
    std::is_invocable_v<Swap&, int32_t, int32_t> &&
    !(std::is_same_v<std::remove_cvref_t<Compare>, TComparisonFunction> &&
      std::is_same_v<std::remove_cvref_t<Swap>, TSwapProcedure>);

// The same for such callables (lambdas, mostly) and no sort class: the
// shuffled quicksort of TQuickSortObject, making the same calls in the same
// order, with the callables inlined into its loops and no sort object made.
template <class Compare, class Swap, std::enable_if_t<PositionCallables<Compare, Swap>, int> = 0>
void Sort(int32_t StartPosition, int32_t endPosition, Compare&& ComparisonFn, Swap&& SwapProc) {
  if (StartPosition >= endPosition) return;
  if (!detail::IsSetCallback(ComparisonFn)) detail::NoComparisonFunction();
  if (!detail::IsSetCallback(SwapProc)) detail::NoSwapProcedure();
  auto compareAt = [&](int32_t a, int32_t b) { return detail::ComparisonSign(ComparisonFn(a, b)); };
  auto exchangeAt = [&](int32_t a, int32_t b) { SwapProc(a, b); };
  auto noReport = [] {};
  int32_t seed = detail::NewShuffleSeed();
  detail::ShufflePositions(StartPosition, endPosition, exchangeAt, seed);
  detail::QuickSortPositions(StartPosition, endPosition, compareAt, exchangeAt, noReport);
}

}  // namespace kov::containers
