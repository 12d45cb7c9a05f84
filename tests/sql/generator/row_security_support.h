#pragma once

// Helpers of the row-level security tests: rights sets, value rules and the
// process's structure version held for one test.

#include <initializer_list>
#include <utility>

#include "core/db/security.h"
#include "core/variant/variant.h"
#include "sql/generator/schema_view.h"
#include "support/structure_version_guard.h"

namespace kov::sql::testing {

inline core::TSecurity Rights(std::initializer_list<core::TSecurityMember> members) {
  core::TSecurity s;
  for (core::TSecurityMember m : members) s.Include(m);
  return s;
}

// A rule granting rights when the field holds value.
inline SqlValueSecurity Value(core::Variant value, core::TSecurity rights) {
  SqlValueSecurity v;
  v.Security = rights;
  v.Value = std::move(value);
  return v;
}

using test_support::StructureVersionGuard;

}  // namespace kov::sql::testing
