#pragma once

// One column value in its binary form (the field buffer a record's data
// block gives), read as a Variant by the column's type.

#include <cstdint>

#include "core/field_type.h"
#include "core/variant/variant.h"

namespace kov::schema {

// The value of type `type` held in the `size` bytes at `data`: 8-bit text in
// the stored code page and UTF-16 text up to their terminator or the end;
// integers, Booleans (two bytes), floats and currencies (doubles), dates
// (days from 1 January 0001, plus one), times (milliseconds from midnight)
// and date-times (milliseconds from 1 January 0001, as a double) in their
// native forms. Null for no data, for too few bytes, and for types that
// have no such form here.
core::Variant ReadFieldValue(core::TFieldType type, const void* data, int32_t size);

}  // namespace kov::schema
