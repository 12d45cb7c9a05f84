/*
 * Overrides only the step that turns a value into text, so names, operators, brackets and macros
 * are handled by the base builder.
 */
#include "structsql/builder/simple_condition_builder.h"

#include <charconv>

#include "schema/fields/field_info.h"
#include "structsql/errors/engine_exceptions.h"

namespace kov::structsql {

namespace {

// O'Neil becomes 'O''Neil', so an apostrophe in the value cannot end the literal.
std::string Quoted(const std::string& AValue) {
  std::string out = "'";
  for (char c : AValue) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

std::string TSqlSimpleConditionObjBuilder::GetSQLValue(const std::string& AValue,
                                                       const schema::TFieldInfo* AField) {
  const core::TFieldType type = AField->FieldType();
  switch (type) {
    case core::ftString:
    case core::ftWideString:
      return "_PRM(" + Quoted(AValue) + ", s)";
    case core::ftSmallint:
    case core::ftInteger:
    case core::ftLargeint:
    case core::ftFloat: {
      // An empty or non-numeric value is refused, never written as an empty
      // operand.
      core::Variant value;
      if (!TStructuredSQLValueConverter().ConvertToVariant(AValue, AField, value)) {
        throw InvalidSQLQueryTypeException(AValue, FieldTypeNameOf(AField));
      }
      // Written from the converted value, not from the query's text.
      if (type != core::ftFloat) return "_PRM(" + value.AsString() + ", i)";
      char buffer[40];
      // Gives the shortest digits that read back as the same number, with a point in any locale;
      // 40 characters hold any double, so the error code is ignored.
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.AsDouble());
      (void)error;
      return "_PRM(" + std::string(buffer, end) + ", f)";
    }
    case core::ftDate:
    case core::ftDateTime:
      // The qualified call avoids calling this override again.
      return TSQLObjBuilder::GetSQLValue(AValue, AField);
    default:
      // No literal form for this type: refused rather than left out of the
      // text.
      throw InvalidSQLQueryTypeException(AValue, FieldTypeNameOf(AField));
  }
}

}  // namespace kov::structsql
