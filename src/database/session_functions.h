#pragma once

// Functions the database layer shares: field types named by text, default
// table descriptions and the calculated-field macro text.

#include <string>

#include "core/field_type.h"

namespace kov::database {

// The field type a text names: one letter by GetSinglecharfieldType, any
// other text as "ft" + text among the field-type names (any case);
// ftUnknown when nothing matches.
core::TFieldType GetStrFieldType(const std::string& Str);
// Upper-cases StrChar in place; "D" ftDate, "F" ftFloat, "I" ftInteger,
// "S" ftWideString, "T" ftDateTime, another letter ftUnknown. Raises
// EConvertError "Can not convert non alphabetic [c] into field type" for a
// character outside the letters.
core::TFieldType GetSinglecharfieldType(char& StrChar);

// The default description of a table: for a name beginning "ET_", the rest
// with every "_" a blank; any other name unchanged.
std::string GetReasonableDefaultTableAlias(const std::string& NameString);

// "#FNFLD(" + alias + ")", the alias quoted as an SQL string when it holds
// a ")".
std::string FnFieldCondition(const std::string& FieldAlias);

}  // namespace kov::database
