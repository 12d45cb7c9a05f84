#pragma once

// Name comparisons of the schema: table, field and link names are compared
// without regard to case throughout.

#include <string>
#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::schema {

using core::SameText;

// ASCII letters upper-cased; other characters unchanged.
inline std::string UpperCase(std::string_view s) { return core::UpperAscii(s); }

}  // namespace kov::schema
