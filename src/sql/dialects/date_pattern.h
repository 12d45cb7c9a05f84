#pragma once

// Date literals written with a date pattern, the format notation of
// core/time/date_format.h ("yyyy", "mm", "dd", "hh", "nn", "ss"; "mm" after
// "hh" means minutes; text in double or single quotes copied). The
// separators ":" and "/" are always written as themselves and names are the
// invariant English ones, so literals never depend on the process locale.

#include <string>
#include <string_view>

#include "core/time/date_time.h"

namespace kov::sql {

// An empty pattern writes nothing.
std::string FormatSqlDate(std::string_view pattern, core::TDateTime dt);

}  // namespace kov::sql
