/*
 * Rounds a wanted bucket count up to a prime by binary search of the prime table, or by trial
 * division for counts beyond it.
 */
#include "containers/hash/hash_primes.h"

namespace kov::containers {

namespace {
constexpr int64_t kMaxPrimeSquared = int64_t{MaxPrime} * MaxPrime;

// Needs n no greater than kMaxPrimeSquared, so that a composite n has a divisor in the table.
bool IsPrimeByTable(int64_t n) {
  for (int32_t i = 1; i < PrimeCount; ++i) {  // odd primes only: n is odd here
    const int64_t p = Primes[i];
    if (p * p > n) break;
    if (n % p == 0) return false;
  }
  return true;
}
}  // namespace

int32_t GetClosestPrime(int32_t N) {
  if (N == 2) return 2;
  int64_t n = N;
  if (n % 2 == 0) ++n;
  if (n <= MaxPrime) {
    int32_t low = 0, high = PrimeCount - 1;
    while (low <= high) {
      const int32_t middle = (low + high) / 2;
      if (n == Primes[middle]) return static_cast<int32_t>(n);
      if (n < Primes[middle]) {
        high = middle - 1;
      } else {
        low = middle + 1;
      }
    }
    // Without a match, low ends at the first prime above n: 9 stops at index 4, giving 11.
    return Primes[low];
  }
  if (n > kMaxPrimeSquared) return static_cast<int32_t>(n);
  while (!IsPrimeByTable(n)) n += 2;
  return static_cast<int32_t>(n);
}

}  // namespace kov::containers
