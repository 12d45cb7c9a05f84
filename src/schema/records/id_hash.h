#pragma once

// The hash the records' open-addressed tables place a row ID by.

#include <cstddef>
#include <cstdint>

namespace kov::schema {

// Fibonacci hashing: IDs that run on spread over the whole table. Masked by
// the caller to its power-of-two size.
inline size_t IDSlotHash(int32_t ID) {
  return static_cast<size_t>(
      (static_cast<uint64_t>(static_cast<uint32_t>(ID)) * 0x9E3779B97F4A7C15ULL) >> 32);
}

}  // namespace kov::schema
