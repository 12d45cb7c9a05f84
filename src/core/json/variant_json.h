#pragma once

// Values between Variant and JSON, one rule for every layer.
//
// Variant to JSON: empty and null are null; booleans are booleans; integers
// of every width are integers; single, double and currency are numbers;
// dates are their day number (days since 1899-12-30, the fraction the time
// of day), so that no locale enters; strings are strings; arrays are arrays
// of their elements in row-major order. Interfaces, errors and custom types
// have no JSON form and raise EVariantTypeCastError.
//
// JSON to Variant: null is null; booleans and strings are themselves;
// integers are 32-bit when they fit, else 64-bit (unsigned beyond that);
// other numbers are doubles; an array is a one-dimensional array of
// variants from 0. An object has no Variant form here and raises (the
// logic language keeps JSON objects in a variant of its own).

#include "core/json/json_fwd.h"
#include "core/variant/variant.h"

namespace kov::core {

Json VariantToJson(const Variant& value);
Variant JsonToVariant(const Json& json);

// A member read for a wanted type: null when the member is null or cannot
// be read so. A text is a string itself, anything else its JSON text; an
// integer is a number (a fraction is rounded by the variant rules), a
// boolean (1 or 0) or a string of a number; a boolean is a boolean, a number
// (true when not 0) or a string the variant rules read as one.
Variant JsonAsText(const Json& member);
Variant JsonAsInteger(const Json& member);
Variant JsonAsBoolean(const Json& member);

}  // namespace kov::core
