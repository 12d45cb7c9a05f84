/*
 * Small text helpers for the database layer; both field-type functions hand their text to the sql
 * layer's GetStrFieldType.
 */
#include "database/session_functions.h"

#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "sql/generator/field_type_text.h"

namespace kov::database {

core::TFieldType GetSinglecharfieldType(char& StrChar) {
  StrChar = core::UpperAsciiChar(StrChar);
  return sql::GetStrFieldType(std::string(1, StrChar));
}

core::TFieldType GetStrFieldType(const std::string& Str) { return sql::GetStrFieldType(Str); }

std::string GetReasonableDefaultTableAlias(const std::string& NameString) {
  if (NameString.rfind("ET_", 0) != 0) return NameString;
  // "ET_SALES_ORDER" gives "SALES ORDER", and a bare "ET_" gives an empty string.
  std::string rest = NameString.substr(3);
  for (char& c : rest)
    if (c == '_') c = ' ';
  return rest;
}

std::string FnFieldCondition(const std::string& FieldAlias) {
  // The alias Total gives #FNFLD(Total); only a ")" inside the alias brings in the quoting.
  if (FieldAlias.find(')') == std::string::npos) return "#FNFLD(" + FieldAlias + ")";
  return "#FNFLD(" + core::QuotedStr(FieldAlias) + ")";
}

}  // namespace kov::database
