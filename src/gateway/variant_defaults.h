#pragma once

// Variants converted with a default for what holds no value: empty, null
// and interface values give the default; texts are read as numbers (the
// default when they are none); other kinds go through the variant
// conversion, which raises when it cannot convert. Unsigned 32-bit and
// signed 64-bit integers do not fit a 32-bit result: the default.
//
// Thread-safe: pure functions.

#include <cstdint>
#include <string>

#include "core/variant/variant.h"

namespace kov::gateway {

int32_t VarToIntDef(const core::Variant& V, int32_t DefValue);
int64_t VarToInt64Def(const core::Variant& V, int64_t DefValue);
std::string VarToStrDef(const core::Variant& V, const std::string& DefValue);
double VarToDoubleDef(const core::Variant& V, double DefValue);

}  // namespace kov::gateway
