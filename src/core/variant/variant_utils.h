#pragma once

#include "core/field_type.h"
#include "core/variant/variant.h"

// Tolerant comparison of variants and their conversion to a field's kind of
// value, shared by the dataset, entity and web layers.
namespace kov::core {

// Whether two values count as the same for change detection: both null; or of
// the same type, or both numeric (integers, Booleans, floating kinds), and
// then equal, where a floating first value allows a relative difference below
// FloatTolerance and a date-time first value a difference below DTTolerance.
// Any conversion error gives false; values of different non-numeric types
// are never equivalent. Array and by-reference flags are ignored in the types.
bool equivalentVariants(const Variant& AVar1, const Variant& AVar2);

// The kinds that count as numbers when values are compared: integers,
// Booleans and the floating kinds (single, double, currency).
bool VarTypeIsNumeric(TVarType varType);

// The value converted to the kind of value a field of AFieldType holds; an
// empty or null value gives that kind's empty value (or stays as it is for
// kinds without one). Conversion errors propagate.
Variant getVariantOfType(const Variant& AVariant, TFieldType AFieldType);

}  // namespace kov::core
