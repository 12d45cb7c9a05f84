#include "schema/records/field_buffer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/locale/code_pages.h"
#include "platform/text/code_page.h"
#include "platform/convert_error.h"
#include "platform/utf16.h"
#include "schema/records/record_block.h"

namespace kov::schema {

namespace {

// The value's own bytes.
std::vector<uint8_t> ValueBytes(core::TFieldType type, const core::Variant& value) {
  auto of = [](const auto& v) {
    std::vector<uint8_t> bytes(sizeof v);
    std::memcpy(bytes.data(), &v, sizeof v);
    return bytes;
  };
  if (value.IsNull() || value.IsEmpty()) return {};
  switch (type) {
    case core::ftString:
    case core::ftFixedChar: {
      const std::string text =
          platform::Utf8ToCodePage(core::VarToStr(value), core::StoredCP());
      return {text.begin(), text.end()};
    }
    case core::ftWideString:
    case core::ftFixedWideChar: {
      const std::u16string units = ToUtf16(core::VarToStr(value));
      std::vector<uint8_t> bytes(units.size() * 2);
      if (!units.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
      return bytes;
    }
    case core::ftSmallint:
      return of(static_cast<int16_t>(value.AsInteger()));
    case core::ftWord:
      return of(static_cast<uint16_t>(value.AsInteger()));
    case core::ftInteger:
    case core::ftAutoInc:
      return of(value.AsInteger());
    case core::ftLargeint:
      return of(value.AsInt64());
    case core::ftBoolean:
      return of(static_cast<uint16_t>(value.AsBoolean() ? 1 : 0));
    case core::ftFloat:
    case core::ftCurrency:
    case core::ftBCD:
      return of(value.AsDouble());
    case core::ftDate:
      return of(DateTimeToDateDays(value.AsDate()));
    case core::ftTime:
      return of(DateTimeToTimeMSecs(value.AsDate()));
    case core::ftDateTime:
    case core::ftTimeStamp:
      return of(DateTimeToTimeStampMSecs(value.AsDate()));
    default:
      throw EConvertError("A value cannot be put into a column of type " +
                          std::to_string(static_cast<int>(type)));
  }
}

}  // namespace

std::vector<uint8_t> FieldBufferOf(core::TFieldType type, const core::Variant& value,
                                   int32_t size) {
  std::vector<uint8_t> bytes = ValueBytes(type, value);
  // Wide text derives its length from up to size + 1 units; room for them
  // and a terminator.
  const size_t room = static_cast<size_t>(std::max(size, 0)) * 2 + 4;
  bytes.resize(std::max(bytes.size() + 2, room), 0);
  return bytes;
}

int32_t FieldValueLength(core::TFieldType type, const core::Variant& value) {
  return static_cast<int32_t>(ValueBytes(type, value).size());
}

}  // namespace kov::schema
