/*
 * Turns text into integers strictly: the whole text must be one number in range, and the 32-bit
 * forms build on the 64-bit one.
 */
#include "gateway/text_numbers.h"

#include <charconv>

#include "platform/convert_error.h"

namespace kov::gateway {

bool TryTextToInt64(const std::string& AText, int64_t& AValue) {
  const char* first = AText.data();
  const char* last = first + AText.size();
  // from_chars accepts a minus sign but no plus, so a leading plus is skipped first.
  if (first != last && *first == '+') ++first;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // The end test refuses trailing characters such as "12a"; AValue stays untouched on failure.
  if (first == last || error != std::errc() || end != last) return false;
  AValue = value;
  return true;
}

bool TryTextToInt32(const std::string& AText, int32_t& AValue) {
  int64_t value = 0;
  // 2147483648 parses as 64-bit but is refused here instead of wrapping.
  if (!TryTextToInt64(AText, value) || value < INT32_MIN || value > INT32_MAX) return false;
  AValue = static_cast<int32_t>(value);
  return true;
}

int32_t TextToInt32(const std::string& AText) {
  int32_t value = 0;
  if (!TryTextToInt32(AText, value)) throw EConvertError("'" + AText + "' is not a valid integer value");
  return value;
}

}  // namespace kov::gateway
