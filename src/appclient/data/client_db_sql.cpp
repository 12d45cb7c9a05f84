/*
 * Each override pastes its operands, already written as SQL, into a macro call unchanged, so calls
 * nest: UppercaseSQL(ConcatSQL("a", "b")) gives "_UPPER(_CONCAT(a, b))".
 */
#include "appclient/data/client_db_sql.h"

namespace kov::appclient {

std::string TClientDBSQL::modSQL(const std::string& String1, const std::string& String2) {
  return "_MOD(" + String1 + ", " + String2 + ")";
}

std::string TClientDBSQL::Decode(const std::vector<std::string>& Params) {
  // The qualified call goes past the Oracle dialect's own form to the generic text.
  return "_" + sql::Tq3SQL::Decode(Params);
}

std::string TClientDBSQL::ConcatSQL(const std::string& String1, const std::string& String2) {
  return "_CONCAT(" + String1 + ", " + String2 + ")";
}

std::string TClientDBSQL::UppercaseSQL(const std::string& AString) {
  return "_UPPER(" + AString + ")";
}

std::string TClientDBSQL::NullVal(const std::string& AString, const std::string& ValString,
                                  core::TFieldType) {
  return "_NULLVALUE(" + AString + ", " + ValString + ")";
}

std::string TClientDBSQL::DBDate() { return "_DBDATE()"; }

}  // namespace kov::appclient
