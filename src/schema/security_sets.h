#pragma once

// Operations on security sets. A set that holds scNotSet means "not
// restricted": combined with another set it gives way to the other.

#include <cstdint>

#include "core/db/security.h"

namespace kov::schema {

using core::TSecurity;
using core::TSecurityMember;

// Sec2 when Sec1 holds scNotSet; else Sec1 when Sec2 does; else the
// intersection.
TSecurity AndSecurity(TSecurity Sec1, TSecurity Sec2);
// The same two rules, else the union; so OrSecurity(S, {}) turns an
// unrestricted set into the empty set and leaves any other set as it is.
TSecurity OrSecurity(TSecurity Sec1, TSecurity Sec2);
// Bits 0 to 8 of Int; higher bits are ignored.
TSecurity IntToSecurity(int32_t Int);
// Whether Set holds every member of Required.
bool SecurityContains(TSecurity Set, TSecurity Required);

// {scInsert, scUpdate, scDelete}: what a hidden column keeps.
inline constexpr TSecurity HiddenFieldSecurity() {
  return TSecurity{core::scInsert, core::scUpdate, core::scDelete};
}

}  // namespace kov::schema
