/*
 * Turns the raw bytes of a column into a Variant, choosing the decoding by field type. Text is cut
 * at its terminator and converted to UTF-8, numbers are copied out at their fixed width, and dates
 * and times are rebased to day counts from 30 December 1899. Missing or short data gives Null
 * instead of an error.
 */
#include "schema/fields/field_value.h"

#include <cstring>
#include <string>

#include "core/locale/code_pages.h"
#include "platform/text/code_page.h"
#include "platform/utf16.h"

namespace kov::schema {

namespace {

// Days between 1 January 0001 and the date-time epoch 30 December 1899.
constexpr double kDateDelta = 693594;
constexpr double kMSecsPerDay = 86400000.0;

// Copies instead of casting the pointer, since a field buffer need not be aligned for T. Bytes
// beyond sizeof(T) are ignored, and out stays unset on failure.
template <class T>
bool Take(const void* data, int32_t size, T& out) {
  if (size < static_cast<int32_t>(sizeof(T))) return false;
  std::memcpy(&out, data, sizeof(T));
  return true;
}

}  // namespace

core::Variant ReadFieldValue(core::TFieldType type, const void* data, int32_t size) {
  using core::Variant;
  if (data == nullptr || size <= 0) return Variant::Null();
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (type) {
    case core::ftString:
    case core::ftFixedChar: {
      const void* end = std::memchr(bytes, 0, static_cast<size_t>(size));
      const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes)
                           : static_cast<size_t>(size);
      return Variant(platform::CodePageToUtf8(
          std::string_view(reinterpret_cast<const char*>(bytes), n), core::StoredCP()));
    }
    case core::ftWideString:
    case core::ftFixedWideChar: {
      std::u16string units;
      // An odd last byte is dropped: with size 5 only the units at 0 and 2 are read.
      for (int32_t i = 0; i + 1 < size; i += 2) {
        const char16_t u = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (u == 0) break;
        units.push_back(u);
      }
      return Variant(FromUtf16(units));
    }
    case core::ftSmallint: {
      int16_t v;
      return Take(data, size, v) ? Variant::Smallint(v) : Variant::Null();
    }
    case core::ftWord: {
      uint16_t v;
      return Take(data, size, v) ? Variant::Word(v) : Variant::Null();
    }
    case core::ftInteger:
    case core::ftAutoInc: {
      int32_t v;
      return Take(data, size, v) ? Variant(v) : Variant::Null();
    }
    case core::ftLargeint: {
      int64_t v;
      return Take(data, size, v) ? Variant(v) : Variant::Null();
    }
    case core::ftBoolean: {
      uint16_t v;
      return Take(data, size, v) ? Variant(v != 0) : Variant::Null();
    }
    case core::ftFloat:
    case core::ftCurrency: {
      double v;
      return Take(data, size, v) ? Variant(v) : Variant::Null();
    }
    case core::ftDate: {
      int32_t days;
      // A stored 693594 becomes 0.0, which is 30 December 1899, and 693595 becomes 1.0.
      return Take(data, size, days) ? Variant::Date(days - kDateDelta) : Variant::Null();
    }
    case core::ftTime: {
      int32_t ms;
      // The time is a fraction of a day: 21600000 ms gives 0.25, or 06:00.
      return Take(data, size, ms) ? Variant::Date(ms / kMSecsPerDay) : Variant::Null();
    }
    case core::ftDateTime: {
      double ms;
      // Milliseconds become days before the shift, so 59926564800000 gives 693594.5 and then 0.5,
      // noon on the epoch day.
      return Take(data, size, ms) ? Variant::Date(ms / kMSecsPerDay - kDateDelta) : Variant::Null();
    }
    default:
      return Variant::Null();
  }
}

}  // namespace kov::schema
