#pragma once

// Turns the value texts of a query into typed values of their field's type
// before they are bound as parameters.

#include <string>

#include "core/variant/variant.h"

namespace kov::schema {
class TFieldInfo;
}

namespace kov::structsql {

// The name of the field's type, as "ftInteger".
std::string FieldTypeNameOf(const schema::TFieldInfo* AField);

class IStructuredSQLValueConverter {
 public:
  virtual ~IStructuredSQLValueConverter() = default;
  // False when the text is no value of the field's type; never raises.
  virtual bool ConvertToVariant(const std::string& AValue, const schema::TFieldInfo* AField,
                                core::Variant& AOutValue) = 0;
};

// Without a field the value stays null. Texts (long texts too) become text; integers take
// "true"/"false" or decimal digits (0 or 1 for a yes/no flag); floats use "."
// whatever the process's separator; dates the engine's JSON date text. An
// empty text is a value only of a text field.
// Not thread-safe: one thread at a time.
class TStructuredSQLValueConverter : public IStructuredSQLValueConverter {
 public:
  bool ConvertToVariant(const std::string& AValue, const schema::TFieldInfo* AField,
                        core::Variant& AOutValue) override;
};

}  // namespace kov::structsql
