#pragma once

// The quicksort shared by the typed list and the growable array. It works on
// positions only: compareAt(i, p) compares the items at two positions (sign
// only), exchangeAt(i, j) swaps them. The pivot is a position that follows
// its element through exchanges, so every comparison sees the current pivot.
// The left part is sorted by recursion, the right part by the loop. Not
// stable: the order of equal items follows from the exchanges below.

#include <cstdint>

namespace kov::containers::detail {

template <class CompareAt, class ExchangeAt>
void SortPositionsBetween(int32_t L, int32_t R, CompareAt& compareAt, ExchangeAt& exchangeAt) {
  do {
    int32_t I = L;
    int32_t J = R;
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
    if (L < J) SortPositionsBetween(L, J, compareAt, exchangeAt);
    L = I;
  } while (L < R);
}

}  // namespace kov::containers::detail
