#pragma once

#include <cstdint>
#include <string>

namespace kov::core {

// A fixed-point money amount: a 64-bit integer counting ten-thousandths, so
// 1.5 is held as 15000. Arithmetic on the scaled value is exact.
struct Currency {
  static constexpr int64_t kScale = 10000;

  int64_t scaled = 0;

  static constexpr Currency FromScaled(int64_t value) { return Currency{value}; }
  // Rounds to the nearest ten-thousandth (halves to even); raises
  // EVariantOverflowError when the amount does not fit.
  static Currency FromDouble(double value);
  static Currency FromInt64(int64_t value);

  double ToDouble() const { return static_cast<double>(scaled) / kScale; }
  // Whole units, rounded half to even.
  int64_t Round() const;
  // Invariant text: "-12.5", "3", at most four decimals, no trailing zeros.
  std::string ToString() const;

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;
};

}  // namespace kov::core
