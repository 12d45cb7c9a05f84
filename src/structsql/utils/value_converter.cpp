/*
 * Turns a query's value text into a variant that fits the field's type. ConvertToVariant starts
 * from a null result, picks the conversion by field type and reports failure as false. Integer
 * texts go through IntegerValue, which raises on bad input; the catch block turns that into false
 * with a null result. FieldTypeNameOf separately maps a field's type to its name.
 */
#include "structsql/utils/value_converter.h"

#include <charconv>
#include <cmath>

#include "schema/fields/field_info.h"
#include "schema/fields/field_type_names.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/utils/fields_provider.h"
#include "structsql/utils/json_utils.h"

namespace kov::structsql {

namespace {

template <typename T>
bool ReadWhole(const std::string& text, T& value) {
  // from_chars ignores the locale and stops at the first character it cannot use, so the end check
  // is what refuses trailing text such as "12a".
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

core::Variant IntegerValue(const std::string& AValue, const schema::TFieldInfo* AField) {
  int64_t number = 0;
  if (AValue == "true") {
    number = 1;
  } else if (AValue == "false") {
    number = 0;
  } else if (!ReadWhole(AValue, number)) {
    throw InvalidSQLQueryTypeException(AValue, "integer");
  }
  // A yes/no field takes only 0 and 1, so "2" raises here although it parses as an integer.
  if (TSqlFieldsProvider::IsBoolean(AField) && number != 0 && number != 1) {
    throw InvalidSQLQueryException("Invalid boolean");
  }
  if (AField->FieldType() == core::ftLargeint) return core::Variant(number);
  // 2147483648 passes for ftLargeint above but raises here, before the cast could change its
  // value.
  if (number < INT32_MIN || number > INT32_MAX) throw InvalidSQLQueryTypeException(AValue, "integer");
  return core::Variant(static_cast<int32_t>(number));
}

}  // namespace

std::string FieldTypeNameOf(const schema::TFieldInfo* AField) {
  const auto& names = schema::FieldTypeNames();
  const size_t type = static_cast<size_t>(AField->FieldType());
  // The bound check keeps a type beyond the name table from reading past its end.
  return type < names.size() ? names[type] : "ftUnknown";
}

bool TStructuredSQLValueConverter::ConvertToVariant(const std::string& AValue,
                                                    const schema::TFieldInfo* AField,
                                                    core::Variant& AOutValue) {
  AOutValue = core::Variant::Null();
  if (AField == nullptr) return true;
  const core::TFieldType type = AField->FieldType();
  const bool isText = type == core::ftString || type == core::ftWideString ||
                      type == core::ftMemo || type == core::ftWideMemo;
  if (AValue.empty() && !isText) return false;
  try {
    switch (type) {
      case core::ftString:
      case core::ftWideString:
      case core::ftMemo:
      case core::ftWideMemo:
        AOutValue = core::Variant(AValue);
        break;
      case core::ftSmallint:
      case core::ftInteger:
      case core::ftLargeint:
        AOutValue = IntegerValue(AValue, AField);
        break;
      case core::ftFloat: {
        double number = 0;
        // from_chars also reads "inf" and "nan", which the finite check refuses; AOutValue is
        // still null on this return.
        if (!ReadWhole(AValue, number) || !std::isfinite(number)) return false;
        AOutValue = core::Variant(number);
        break;
      }
      case core::ftDate:
      case core::ftDateTime:
        AOutValue = core::Variant::Date(GetJSonDateFromString(AValue));
        break;
      default:
        break;
    }
  } catch (const Exception&) {
    AOutValue = core::Variant::Null();
    return false;
  }
  return true;
}

}  // namespace kov::structsql
