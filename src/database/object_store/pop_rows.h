#pragma once

// The row form of an object store's property values in POP: which value
// column holds a value, the array header and element rows, the markers of
// nested objects and the UTF-16 form of their text. Shared by the session's
// store and the application server's, so both write the same rows.

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/value_encoding.h"
#include "core/variant/variant.h"

namespace kov::database {

inline constexpr const char* kPopObjectMarker = "_BLOB_VSTOBJECT";
inline constexpr const char* kPopObjectArrayMarker = "_BLOB_VSTOBJECTARRAY";

// One POP row: the property name and at most one value column set (the
// others null). Blob holds the bytes written to POP_BLOB.
struct RPopRow {
  std::string Prop;
  core::Variant Str = core::Variant::Null();
  core::Variant Date = core::Variant::Null();
  core::Variant Int = core::Variant::Null();
  core::Variant Float = core::Variant::Null();
  core::Variant Blob = core::Variant::Null();
};

// The rows of the values in order. Integers that fit 32 bits go to POP_INT,
// floating-point and currency values to POP_FLOAT, dates to POP_DATE, arrays
// to a header row ("count,element type") and one row per element named
// "<name>_ARRAYEL_<index in six digits>", anything else to POP_STR as text.
// Numbers written as text never depend on the process locale.
std::vector<RPopRow> EncodePopRows(const core::APropertyValueArray& Values);

// The value of one stored row (Str to Blob as read, null when the column is).
core::RPropertyValue DecodePopRow(const RPopRow& Row);

// A nested object's text as POP_BLOB holds it: UTF-16 code units, little-
// endian, then one zero unit; and back (a missing terminator is accepted).
std::string PopBlobBytes(const std::string& Text);
std::string PopBlobText(const std::string& Bytes);

}  // namespace kov::database
