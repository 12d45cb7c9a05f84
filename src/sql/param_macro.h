#pragma once

// The parameter macro of condition texts for an integer value.

#include <cstdint>
#include <string>

namespace kov::sql {

// "_PRM(n, i)": the integer travels as a bound parameter of the query,
// never as SQL text.
inline std::string IntegerParamMacro(int64_t value) {
  return "_PRM(" + std::to_string(value) + ", i)";
}

}  // namespace kov::sql
