#pragma once

// Date literals written with a date pattern: the letters y, m, d, h, n and
// s in the format notation of core/time/date_format.h ("yyyy", "mm", "mmm",
// "dd", "hh", "nn", "ss"; "mm" after "hh" means minutes); text in double or
// single quotes copied, and so is every other character: the other letters
// of that notation ("T" of yyyy-mm-ddThh:nn:ss, "z", "a/p") are text in a
// pattern. The separators ":" and "/" are always written as themselves and
// names are the invariant English ones, so literals never depend on the
// process locale.

#include <string>
#include <string_view>

#include "core/time/date_time.h"

namespace kov::sql {

// An empty pattern writes nothing.
std::string FormatSqlDate(std::string_view pattern, core::TDateTime dt);

}  // namespace kov::sql
