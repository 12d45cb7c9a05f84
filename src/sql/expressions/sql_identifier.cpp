/*
 * Tests whether a name consists only of a narrow set of ASCII characters, so that it can be
 * written into SQL without quoting. The raising form relies on the yes/no form, which tests the
 * owner and the name by the same rule.
 */
#include "sql/expressions/sql_identifier.h"

#include "platform/exception.h"

namespace kov::sql {

namespace {

bool IsPlainPart(std::string_view part) {
  if (part.empty()) return false;
  const char first = part.front();
  if (first >= '0' && first <= '9') return false;
  for (const char c : part) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$' || c == '#';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool IsPlainSqlIdentifier(std::string_view Name, bool AllowOwner) {
  const size_t dot = Name.find('.');
  if (dot == std::string_view::npos) return IsPlainPart(Name);
  // Only the first dot splits the name. In "a.b.c" the rest is "b.c", which fails because a part
  // may not contain a dot; ".x" and "x." fail on their empty part.
  return AllowOwner && IsPlainPart(Name.substr(0, dot)) && IsPlainPart(Name.substr(dot + 1));
}

void CheckPlainSqlIdentifier(const std::string& Name, const std::string& What, bool AllowOwner) {
  if (!IsPlainSqlIdentifier(Name, AllowOwner))
    throw Exception(What + " is not a plain SQL name: " + Name);
}

}  // namespace kov::sql
