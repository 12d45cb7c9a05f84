#include "database/session_functions.h"

#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "platform/convert_error.h"
#include "schema/fields/field_type_names.h"

namespace kov::database {

core::TFieldType GetSinglecharfieldType(char& StrChar) {
  StrChar = core::UpperAsciiChar(StrChar);
  if (StrChar < 'A' || StrChar > 'Z')
    throw EConvertError(std::string("Can not convert non alphabetic [") + StrChar +
                        "] into field type");
  switch (StrChar) {
    case 'D':
      return core::ftDate;
    case 'F':
      return core::ftFloat;
    case 'I':
      return core::ftInteger;
    case 'S':
      return core::ftWideString;
    case 'T':
      return core::ftDateTime;
    default:
      return core::ftUnknown;
  }
}

core::TFieldType GetStrFieldType(const std::string& Str) {
  if (Str.size() == 1) {
    char c = Str[0];
    return GetSinglecharfieldType(c);
  }
  const std::string name = "ft" + Str;
  const std::vector<std::string>& names = schema::FieldTypeNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (core::SameText(names[i], name)) return static_cast<core::TFieldType>(i);
  return core::ftUnknown;
}

std::string GetReasonableDefaultTableAlias(const std::string& NameString) {
  if (NameString.rfind("ET_", 0) != 0) return NameString;
  std::string rest = NameString.substr(3);
  for (char& c : rest)
    if (c == '_') c = ' ';
  return rest;
}

std::string FnFieldCondition(const std::string& FieldAlias) {
  if (FieldAlias.find(')') == std::string::npos) return "#FNFLD(" + FieldAlias + ")";
  return "#FNFLD(" + core::QuotedStr(FieldAlias) + ")";
}

}  // namespace kov::database
