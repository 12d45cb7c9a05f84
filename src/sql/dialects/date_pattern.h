#pragma once

// Date literals written with a date pattern ("yyyy", "yy", "mm", "dd", "hh",
// "nn", "ss"; "mm" after "hh" means minutes; text in double or single quotes
// copied; other characters copied). The separators ":" and "/" are always
// written as themselves, so literals never depend on the process locale.

#include <string>
#include <string_view>

#include "core/time/date_time.h"

namespace kov::sql {

std::string FormatSqlDate(std::string_view pattern, core::TDateTime dt);

}  // namespace kov::sql
