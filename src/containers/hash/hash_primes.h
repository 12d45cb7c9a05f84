#pragma once

// Bucket-count sizing of the chained hash tables: the table of the 565 primes
// from 2 to 4099 and the rounding of a wanted count to a prime.

#include <array>
#include <cstdint>

namespace kov::containers {

inline constexpr int32_t PrimeCount = 565;
inline constexpr int32_t MaxPrime = 4099;

namespace detail {
constexpr std::array<int32_t, PrimeCount> MakePrimes() {
  std::array<int32_t, PrimeCount> out{};
  int32_t n = 0;
  for (int32_t c = 2; c <= MaxPrime; ++c) {
    bool prime = true;
    for (int32_t d = 2; d * d <= c; ++d) {
      if (c % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) out[n++] = c;
  }
  return out;
}
}  // namespace detail

// All primes from 2 to MaxPrime in ascending order.
inline constexpr std::array<int32_t, PrimeCount> Primes = detail::MakePrimes();
static_assert(Primes[PrimeCount - 1] == MaxPrime);

// The bucket count used for a wanted count N: the smallest table prime not below
// N for N up to MaxPrime (so 0, 1 and negative values give 2); the smallest prime
// not below the odd N up to MaxPrime squared; above that the odd N unchanged
// (possibly not prime: the table primes cannot decide it).
int32_t GetClosestPrime(int32_t N);

}  // namespace kov::containers
