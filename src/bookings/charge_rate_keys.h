#pragma once

// Key handling of the charge-rate index: charge elements are found by their
// array of charge-band ids.

#include <cstdint>
#include <vector>

#include "containers/handlers.h"

namespace kov::bookings {

using TDynamicIntegerArray = std::vector<int32_t>;

// Key handler over integer arrays for the hash tables: equal arrays have the
// same length and the same ids in the same positions; the hash is the XOR of
// all ids (0 for an empty array).
struct TDIAHandler : containers::GHandler<TDynamicIntegerArray> {
  static bool Equal(const TDynamicIntegerArray& Key1, const TDynamicIntegerArray& Key2) {
    return Key1 == Key2;
  }
  static int32_t HashValue(const TDynamicIntegerArray& Key) {
    int32_t h = 0;
    for (int32_t id : Key) h ^= id;
    return h;
  }
};

}  // namespace kov::bookings
