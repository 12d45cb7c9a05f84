#pragma once

#include <string>

#include "core/field_type.h"

namespace kov::sql {

// A field type written as text in SQL macros: one letter in either case
// ("D" date, "F" float, "I" integer, "S" wide string, "T" date-time, any
// other letter the unknown type), or a longer text naming the type without
// its "ft" prefix ("String"; unknown type when there is none). A single
// character that is no letter raises "Can not convert non alphabetic [c]
// into field type".
core::TFieldType GetStrFieldType(const std::string& text);
// The type's name without its "ft" prefix ("Integer", "DateTime").
std::string DataTypeToStr(core::TFieldType type);

}  // namespace kov::sql
