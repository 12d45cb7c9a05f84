#include "core/variant/currency.h"

#include <cmath>
#include <cstdlib>

#include "core/variant/variant.h"

namespace kov::core {

Currency Currency::FromDouble(double value) {
  const double scaled = std::nearbyint(value * kScale);  // current rounding: half to even
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0))
    throw EVariantOverflowError(varDouble, varCurrency);
  return Currency{static_cast<int64_t>(scaled)};
}

Currency Currency::FromInt64(int64_t value) {
  if (value > INT64_MAX / kScale || value < INT64_MIN / kScale)
    throw EVariantOverflowError(varInt64, varCurrency);
  return Currency{value * kScale};
}

int64_t Currency::Round() const {
  int64_t whole = scaled / kScale;
  const int64_t rest = scaled % kScale;  // same sign as scaled
  const int64_t twice = 2 * (rest < 0 ? -rest : rest);
  if (twice > kScale || (twice == kScale && (whole % 2 != 0))) whole += scaled < 0 ? -1 : 1;
  return whole;
}

std::string Currency::ToString() const {
  const bool negative = scaled < 0;
  // Work in unsigned so that the most negative value has a magnitude.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string text = std::to_string(magnitude / kScale);
  uint64_t fraction = magnitude % kScale;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += '.';
    text += digits;
  }
  if (negative) text.insert(0, 1, '-');
  return text;
}

}  // namespace kov::core
