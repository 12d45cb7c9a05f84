#pragma once

// The quicksort shared by the typed list and the growable array, and its
// partitioning step, which the sort objects use too. It works on positions
// only: compareAt(i, p) compares the items at two positions (sign only),
// exchangeAt(i, j) swaps them. The pivot is a position that follows its
// element through exchanges, so every comparison sees the current pivot.
// The left part is sorted by recursion, the right part by the loop. Not
// stable: the order of equal items follows from the exchanges below.

#include <cstdint>
#include <type_traits>

namespace kov::containers::detail {

// False for an empty std::function or a null function pointer; a callable
// that cannot be empty (a lambda) is always set.
template <class F>
bool IsSetCallback(const F& f) {
  if constexpr (std::is_constructible_v<bool, const F&>) {
    return static_cast<bool>(f);
  } else {
    return true;
  }
}

// One partitioning step over L..R: afterwards the items at L..J are not
// above the pivot's and those at I..R not below it (J < I). Equal items stop
// both scans, so runs of equal items are split and exchanged.
template <class CompareAt, class ExchangeAt>
void PartitionPositions(int32_t L, int32_t R, CompareAt& compareAt, ExchangeAt& exchangeAt,
                        int32_t& I, int32_t& J) {
  I = L;
  J = R;
  int32_t P = (L + R) / 2;  // truncates towards zero, as the positions' midpoint should
  do {
    while (compareAt(I, P) < 0) ++I;
    while (compareAt(J, P) > 0) --J;
    if (I <= J) {
      exchangeAt(I, J);
      if (P == I) {
        P = J;
      } else if (P == J) {
        P = I;
      }
      ++I;
      --J;
    }
  } while (I <= J);
}

template <class CompareAt, class ExchangeAt>
void SortPositionsBetween(int32_t L, int32_t R, CompareAt& compareAt, ExchangeAt& exchangeAt) {
  do {
    int32_t I;
    int32_t J;
    PartitionPositions(L, R, compareAt, exchangeAt, I, J);
    if (L < J) SortPositionsBetween(L, J, compareAt, exchangeAt);
    L = I;
  } while (L < R);
}

}  // namespace kov::containers::detail
