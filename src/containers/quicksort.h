#pragma once

// Sort objects that know nothing about the data they sort: the caller gives a
// comparison of two positions and a swap of two positions, and the object
// orders the positions StartPosition..EndPosition (both included) in place by
// calling them. Arrays, lists and datasets are sorted alike, without copying
// elements.

#include <cstdint>
#include <memory>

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
  // Draws 0..Range-1 from the object's own generator.
  int32_t Random(int32_t Range);

  int32_t fRandSeed = 0;
  bool fSeeded = false;
};

// Sorts StartPosition..endPosition with an object of SrtClass (a
// TQuickSortObject when null) that keeps its class's shuffle default.
void Sort(int32_t StartPosition, int32_t endPosition, const TComparisonFunction& ComparisonFn,
          const TSwapProcedure& SwapProc, CSortObject SrtClass = nullptr);

}  // namespace kov::containers
