#pragma once

// The id-list condition that the engine, the entity framework and the
// bookings code share.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::structsql {

// A condition on a field expression and record ids in the generator's macro
// language: " 1=0 " for none (" 1=1 " negated), F = _PRM(id,i) for one,
// F IN _IDARRAY(a,b,...) for several; the negated forms use <> and NOT IN.
// The ids are numbers, so the text carries nothing a caller did not check.
std::string inArrayString(const std::string& AField, const std::vector<int32_t>& AIds,
                          bool ANegate = false);

}  // namespace kov::structsql
