#pragma once

// Names from the schema that are written into SQL text as they are
// (table and column names, stored-function names): they cannot be bound as
// parameters, so they are checked to be plain identifiers first.

#include <string>
#include <string_view>

namespace kov::sql {

// Letters, digits, "_", "$" and "#", not starting with a digit; with
// AllowOwner, also "owner.name" made of two such parts.
bool IsPlainSqlIdentifier(std::string_view Name, bool AllowOwner = false);

// Raises "<What> is not a plain SQL name: <Name>" unless the name is one.
void CheckPlainSqlIdentifier(const std::string& Name, const std::string& What,
                             bool AllowOwner = false);

}  // namespace kov::sql
