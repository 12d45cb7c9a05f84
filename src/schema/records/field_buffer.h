#pragma once

// A value in the native buffer form a column of a given type stores: the
// inverse of ReadFieldValue (fields/field_value.h). Used to write a value
// into a block with a derived length and to compare a value with stored
// columns.
//
// Thread safety: no state.

#include <cstdint>
#include <vector>

#include "core/field_type.h"
#include "core/variant/variant.h"

namespace kov::schema {

// The buffer for `value` in a column of `type` and declared size `size`:
// 8-bit text in the stored code page, UTF-16 text, 16-, 32- and 64-bit
// integers, Booleans in two bytes, floats, currencies and BCD as doubles,
// dates as day numbers, times as milliseconds since midnight, date-times and
// time stamps as milliseconds as a double. The buffer is zero-filled past
// the value and long enough for a length derived from the declared size.
// Raises EConvertError for a type without such a form and the variant's
// error for a value that does not convert; a null value gives no bytes of
// value (an all-zero buffer).
std::vector<uint8_t> FieldBufferOf(core::TFieldType type, const core::Variant& value,
                                   int32_t size);

// FieldBufferOf's answer put at the end of out, so that several values
// share one allocation.
void AppendFieldBuffer(core::TFieldType type, const core::Variant& value, int32_t size,
                       std::vector<uint8_t>& out);
// The same for an integer column's value (ftInteger), without a variant.
void AppendIntegerFieldBuffer(int32_t value, int32_t size, std::vector<uint8_t>& out);

// Bytes of the value itself at the front of FieldBufferOf's answer.
int32_t FieldValueLength(core::TFieldType type, const core::Variant& value);

// The value's own bytes (those FieldBufferOf's answer begins with, without
// its padding) in place of what bytes held, its room reused so that a
// writer of many values allocates only as the longest grows; their count.
// Raises as FieldBufferOf does.
int32_t ValueBytesInto(core::TFieldType type, const core::Variant& value,
                       std::vector<uint8_t>& bytes);

}  // namespace kov::schema
