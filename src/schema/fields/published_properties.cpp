// The published properties of the column family: what the generic forms
// (INI, XML, property-value arrays) and the calculated-fields script read
// and write by name.

#include "core/objects/property_table.h"
#include "schema/fields/field_type_names.h"
#include "schema/fields/function_field.h"

namespace kov::schema {

namespace {

// Getters of the column family work out lazy values or take locks, so they
// are not const; the property table hands them a const object.
template <class C, class R>
auto Mutable(R (C::*get)()) {
  // The getter pointer is captured by value, so the lambda stays usable after Mutable has
  // returned. Taking const away is defined for a getter that writes only when the object behind
  // the reference was not itself created const, so the tables must not be used to read an object
  // declared const.
  return [get](const C& o) { return (const_cast<C&>(o).*get)(); };
}

// Guards the two field type setters, FieldType on TFieldInfo and Datatype on TFunctionParameter,
// against ordinals that come from outside as plain numbers. It throws before the setter is called,
// so the object keeps its old type when the ordinal is refused.
core::TFieldType ToFieldType(int32_t ordinal) {
  // Both ends are valid: 0 and ftSingle pass, while -1 and ftSingle + 1 throw. ftSingle has to
  // remain the last type, or types declared after it are refused here.
  if (ordinal < 0 || ordinal > core::ftSingle)
    throw kov::Exception("Invalid field type ordinal " + std::to_string(ordinal));
  return static_cast<core::TFieldType>(ordinal);
}

}  // namespace

// The names are what forms and scripts ask for, so renaming one cuts off its users. Hidden and
// Hide share one getter and one setter: writing either changes what both read. The enumeration
// lambdas cast the ordinal straight to the enum, so each name list must keep the order of its
// enum, as with stSum second for ordinal 1.
const core::TPropertyTable& TFieldInfo::ClassProperties() {
  using C = TFieldInfo;
  // Built on the first call and kept until the program ends; the language lets one thread build it
  // while others wait. The parent's table is asked for inside the initializer, so it is complete
  // before this one refers to it.
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<C>(&core::TStreamableObject::ClassProperties())
          .String("FieldExplanation", &C::FieldExplanation,
                  [](C& o, const std::string& v) { o.SetFieldExplanation(v); })
          .Enumeration("FieldType", FieldTypeNames(), &C::FieldType,
                       [](C& o, int32_t v) { o.SetFieldType(ToFieldType(v)); })
          .String("FieldDescription", Mutable(&C::GetFieldDescription), &C::SetFieldDescription)
          .String("FieldName", &C::FieldName, [](C& o, const std::string& v) { o.SetFieldName(v); })
          .Integer("Position", &C::Position, &C::SetPosition)
          .Integer("NaturalPosition", &C::NaturalPosition, &C::SetNaturalPosition)
          .Enumeration("SumType", {"stCount", "stSum", "stMinimum", "stMaximum", "stAverage"},
                       &C::SumType,
                       [](C& o, int32_t v) { o.SetSumType(static_cast<TFieldSumType>(v)); })
          .Enumeration("LinkType", {"ltNone", "ltFile", "ltURL"}, &C::LinkType,
                       [](C& o, int32_t v) { o.SetLinkType(static_cast<TFieldlinkType>(v)); })
          .Boolean("Hidden", &C::Hidden, &C::SetHidden)
          .Boolean("Hide", &C::Hidden, &C::SetHidden)
          .Boolean("DoTotal", &C::DoTotal, &C::SetDoTotal)
          .Enumeration(
              "MultiValueType", {"mv_Single", "mv_History", "mv_Linked", "mv_Delimeted"},
              &C::MultiValueType,
              [](C& o, int32_t v) { o.SetMultiValueType(static_cast<TMultivalueType>(v)); })
          .String("Category", &C::Category, [](C& o, const std::string& v) { o.SetCategory(v); })
          .Boolean("CopyByDefault", &C::CopyByDefault, &C::SetCopyByDefault)
          .Integer("NumFormattingID", Mutable(&C::getNumericFormattingID), &C::SetNumFormattingID)
          .Integer("DecimalDigits", Mutable(&C::getDecimalDigits), &C::SetDecimalDigits)
          .String("NumericFormatting", Mutable(&C::getNumericFormatting), &C::setNumericFormatting)
          .Boolean("ImmutableDefaults", &C::ImmutableDefaults, &C::SetImmutableDefaults)
          .String("DefaultList", &C::GetDefaultList, &C::SetDefaultList)
          .Build();
  // Handing out a reference matters: TTableFunctionFieldInfo passes the address of this table as
  // its parent, which needs an object that stays in place.
  return table;
}

// A parameter is not a column, so its table hangs directly from TStreamableObject and has none of
// the TFieldInfo names. Datatype still uses the same type names and the same ordinal check as a
// column's FieldType.
const core::TPropertyTable& TFunctionParameter::ClassProperties() {
  using C = TFunctionParameter;
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<C>(&core::TStreamableObject::ClassProperties())
          .Enumeration(
              "ParameterSetType", {"ffpLookup", "ffpEntry"}, &C::ParameterSetType,
              [](C& o, int32_t v) { o.SetParameterSetType(static_cast<TffParameterSetType>(v)); })
          .Enumeration("Datatype", FieldTypeNames(), &C::Datatype,
                       [](C& o, int32_t v) { o.SetDatatype(ToFieldType(v)); })
          .String("DetailDriverField", &C::DetailDriverField,
                  [](C& o, const std::string& v) { o.SetDetailDriverField(v); })
          .Build();
  return table;
}

// Adds the function names to those of TFieldInfo, which is the parent here. Top and Bottom are
// second names for Numerator and Denominator: writing Top changes what Numerator reads.
// IsPercentField is given no setter, so this table offers it for reading alone.
const core::TPropertyTable& TTableFunctionFieldInfo::ClassProperties() {
  using C = TTableFunctionFieldInfo;
  // Turns a setter that takes its string by value into a callable taking a const reference; the
  // copy is made at the call. The inner lambda holds its own copy of the member pointer.
  auto text = [](void (C::*set)(std::string)) {
    return [set](C& o, const std::string& v) { (o.*set)(v); };
  };
  // The static table outlives the local helper above. That works because the callables the helper
  // returns refer to nothing inside it.
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<C>(&TFieldInfo::ClassProperties())
          .String("From", Mutable(&C::GetFrom), &C::SetFrom)
          .String("Calc", Mutable(&C::GetCalc), &C::SetCalc)
          .String("Link", Mutable(&C::GetLink), &C::SetLink)
          .String("BaseField", Mutable(&C::GetBaseField), &C::SetBaseField)
          .String("Condition", Mutable(&C::GetCondition), &C::SetCondition)
          .String("MinValue", Mutable(&C::GetMinValue), &C::SetMinValue)
          .String("MaxValue", Mutable(&C::GetMaxValue), &C::SetMaxValue)
          .String("NullValue", Mutable(&C::GetNullValue), &C::SetNullValue)
          .Boolean("Protected", &C::Protected, &C::SetProtected)
          .String("ParentSecurityFields", &C::ParentSecurityFields,
                  text(&C::SetParentSecurityFields))
          .String("Numerator", &C::Numerator, text(&C::SetNumerator))
          .String("Denominator", &C::Denominator, text(&C::SetDenominator))
          .String("Top", &C::Numerator, text(&C::SetNumerator))
          .String("Bottom", &C::Denominator, text(&C::SetDenominator))
          .Boolean("Capped100Percent", &C::Capped100Percent, &C::SetCapped100Percent)
          .Boolean("Capped0Percent", &C::Capped0Percent, &C::SetCapped0Percent)
          .Boolean("IsPercentField", &C::GetIsPercentField)
          .Integer("OrderGroup", &C::OrderGroup, &C::SetOrderGroup)
          .Boolean("AttributeFnField", &C::AttributeFnField, &C::SetAttributeFnField)
          .Boolean("DisallowStoredFunction", &C::DisallowStoredFunction,
                   &C::SetDisallowStoredFunction)
          .Boolean("AddRunAtParameter", &C::AddRunAtParameter, &C::SetAddRunAtParameter)
          .Boolean("CacheableResult", &C::CacheableResult, &C::SetCacheableResult)
          .Boolean("DateSensitive", &C::DateSensitive, &C::SetDateSensitive)
          .Boolean("HasParameters", &C::HasParameters, &C::SetHasParameters)
          .String("ReasonableDefaultParam", &C::ReasonableDefaultParam,
                  text(&C::SetReasonableDefaultParam))
          .String("Flags", &C::GetFlags, &C::SetFlags)
          .String("ParamaterDeclaration", &C::ParamaterDeclaration,
                  text(&C::SetParamaterDeclaration))
          .Boolean("HasOriginatorOwnLine", &C::HasOriginatorOwnLine, &C::SetHasOriginatorOwnLine)
          .Boolean("HasRESOwnLine", &C::HasRESOwnLine, &C::SetHasRESOwnLine)
          .Boolean("HasUSROwnLine", &C::HasUSROwnLine, &C::SetHasUSROwnLine)
          .Boolean("HasFilterParameter", &C::HasFilterParameter, &C::SetHasFilterParameter)
          .String("DBFnName", &C::DBFnName, text(&C::SetDBFnName))
          .String("DetailTable", &C::DetailTable, text(&C::SetDetailTable))
          .String("DetailLinkField", &C::DetailLinkField, text(&C::SetDetailLinkField))
          .Boolean("ForceDBCalcField", &C::ForceDBCalcField, &C::SetForceDBCalcField)
          .String("DefaultsTable", &C::DefaultsTable, text(&C::SetDefaultsTable))
          .String("DefaultsTableCondition", &C::DefaultsTableCondition,
                  text(&C::SetDefaultsTableCondition))
          .String("LookUpField", &C::LookUpField, text(&C::SetLookUpField))
          .Build();
  return table;
}

}  // namespace kov::schema
