#pragma once

// The schema's trace lines (the driven-link selection writes them): one
// routine, so that a debugger can stop on it. They go to the debugger output
// channel, which here is standard error.

#include <string>

namespace kov::schema {

// Thread-safe.
void Q3DSBreakableOutputDebugString(const std::string& AString);

}  // namespace kov::schema
