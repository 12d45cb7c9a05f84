/*
 * Turns a variant into the bytes a column of a given type stores, and measures them. One type
 * switch converts for every entry point that takes a variant. The buffer builders then add zeros,
 * so that a reader deriving the length stays inside the buffer, while the calls that answer a
 * length leave the padding off. Appending calls note where their value starts, so several values
 * can follow one another in one vector.
 */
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

// Puts n bytes at the end of out.
void Append(std::vector<uint8_t>& out, const void* data, size_t n) {
  // An offset and not a pointer, as the resize may move the storage; for the same reason data must
  // not point into out.
  const size_t at = out.size();
  out.resize(at + n);
  if (n > 0) std::memcpy(out.data() + at, data, n);
}

// Appends the value's own bytes to out.
void AppendValueBytes(core::TFieldType type, const core::Variant& value,
                      std::vector<uint8_t>& out) {
  auto of = [&out](const auto& v) { Append(out, &v, sizeof v); };
  // Tested before the type, so a null adds nothing even for a type the switch refuses.
  if (value.IsNull() || value.IsEmpty()) return;
  switch (type) {
    case core::ftString:
    case core::ftFixedChar: {
      const std::string text =
          platform::Utf8ToCodePage(core::VarToStr(value), core::StoredCP());
      Append(out, text.data(), text.size());
      return;
    }
    case core::ftWideString:
    case core::ftFixedWideChar: {
      // No terminator is added: "abc" gives 6 bytes, and GetSizeRequiredToStore adds the 2 for the
      // zero unit itself.
      const std::u16string units = ToUtf16(core::VarToStr(value));
      Append(out, units.data(), units.size() * 2);
      return;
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
  std::vector<uint8_t> bytes;
  AppendFieldBuffer(type, value, size, bytes);
  return bytes;
}

namespace {

// The zeros after a column's value bytes, from `at` on: wide text derives
// its length from up to size + 1 units; room for them and a terminator.
void PadFieldBuffer(size_t at, int32_t size, std::vector<uint8_t>& out) {
  // A declared size of 10 gives 24 bytes: 11 units and a zero unit. A 6-byte value is padded to
  // 24, while one of 30 bytes outgrows the room and ends at 32. A negative size counts as 0.
  const size_t room = static_cast<size_t>(std::max(size, 0)) * 2 + 4;
  out.resize(at + std::max(out.size() - at + 2, room), 0);
}

}  // namespace

void AppendFieldBuffer(core::TFieldType type, const core::Variant& value, int32_t size,
                       std::vector<uint8_t>& out) {
  // Taken before the value goes in, so the padding is measured from this value and not from
  // earlier ones. A conversion that raises does so before anything is appended.
  const size_t at = out.size();
  AppendValueBytes(type, value, out);
  PadFieldBuffer(at, size, out);
}

void AppendIntegerFieldBuffer(int32_t value, int32_t size, std::vector<uint8_t>& out) {
  const size_t at = out.size();
  Append(out, &value, sizeof value);
  PadFieldBuffer(at, size, out);
}

int32_t FieldValueLength(core::TFieldType type, const core::Variant& value) {
  std::vector<uint8_t> bytes;
  AppendValueBytes(type, value, bytes);
  return static_cast<int32_t>(bytes.size());
}

int32_t ValueBytesInto(core::TFieldType type, const core::Variant& value,
                       std::vector<uint8_t>& bytes) {
  // Clearing keeps the capacity; if the conversion then raises, bytes stays empty.
  bytes.clear();
  AppendValueBytes(type, value, bytes);
  return static_cast<int32_t>(bytes.size());
}

}  // namespace kov::schema
