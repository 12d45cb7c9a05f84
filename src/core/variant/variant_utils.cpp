/*
 * Compares variants with a tolerance and converts them to the variant type that suits a database
 * field. Both work on type codes first and leave the actual comparing and converting to VarEqual
 * and VarAsType. Empty and null values are converted separately, by a table of defaults.
 */
#include "core/variant/variant_utils.h"

#include <algorithm>
#include <cmath>

#include "core/text/text_utils.h"

namespace kov::core {

namespace {

// Currency counts as floating, as a fixed-point number with a fraction.
bool IsFloatKind(TVarType t) { return t == varSingle || t == varDouble || t == varCurrency; }

// The value of an empty or null AVariant for a field of fieldType.
Variant EmptyValueOf(const Variant& AVariant, TFieldType fieldType) {
  // Field types not listed, ftMemo and ftAutoInc among them, keep the empty or null value as it
  // is.
  switch (fieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftWideMemo:
      return Variant(std::string());
    case ftBoolean:
      return Variant(false);
    case ftDate:
    case ftTime:
    case ftDateTime:
      return Variant::Date(0);
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftLargeint:
    case ftGuid:
    case ftTimeStamp:
    case ftOraTimeStamp:
    case ftOraInterval:
      return Variant(int32_t{0});
    default:
      return AVariant;
  }
}

}  // namespace

bool VarTypeIsNumeric(TVarType varType) {
  // Booleans count as numeric; dates and strings do not.
  return varType == varBoolean || VarTypeIsInteger(varType) || IsFloatKind(varType);
}

bool equivalentVariants(const Variant& AVar1, const Variant& AVar2) {
  const TVarType t1 = AVar1.BaseType();
  const TVarType t2 = AVar2.BaseType();
  // Null matches only null. This also keeps it away from the conversions below.
  if (t1 == varNull || t2 == varNull) return t1 == t2;
  if (t1 != t2 && !(VarTypeIsNumeric(t1) && VarTypeIsNumeric(t2))) return false;
  try {
    if (IsFloatKind(t1)) {
      // Must come before the quotient: for two zeros it would be 0 / 0, and NaN is below no
      // tolerance.
      if (VarEqual(AVar1, AVar2)) return true;
      const double a = AVar1.AsDouble();
      const double b = AVar2.AsDouble();
      // The difference is relative to the larger magnitude: 100 and 101 differ by 1/101, about
      // 0.0099.
      return std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b)) < FloatTolerance;
    }
    // Dates differ by an absolute amount. AVar2 is a date too, since unlike types that are not
    // both numeric have already returned.
    if (t1 == varDate) return std::fabs(AVar1.AsDate() - AVar2.AsDate()) < DTTolerance;
    return VarEqual(AVar1, AVar2);
  } catch (const Exception&) {
    // Values that cannot be compared count as different, so the error does not reach the caller.
    return false;
  }
}

Variant getVariantOfType(const Variant& AVariant, TFieldType AFieldType) {
  if (AVariant.IsEmpty() || AVariant.IsNull()) return EmptyValueOf(AVariant, AFieldType);
  switch (AFieldType) {
    case ftString:
    case ftMemo:
      return VarAsType(AVariant, varString);
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      // The variant rules make True -1; a field stores it as 1.
      if (AVariant.VarType() == varBoolean) return Variant(int32_t{AVariant.AsBoolean() ? 1 : 0});
      return VarAsType(AVariant, varInteger);
    case ftWord:
      return VarAsType(AVariant, varWord);
    case ftBoolean:
      return VarAsType(AVariant, varBoolean);
    case ftFloat:
    case ftCurrency:
      return VarAsType(AVariant, varDouble);
    case ftDate:
    case ftTime:
    case ftDateTime:
      return VarAsType(AVariant, varDate);
    default:
      return AVariant;
  }
}

}  // namespace kov::core
