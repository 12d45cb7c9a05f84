#pragma once

// The product's "now" (core::LocalNow) as SQLite's own date functions
// compute it, for oracles that check the product's clock against SQLite's:
// the local time moved by the days the calendar is moved by (the test
// programs with a demonstration database keep it in the seed's week).

#include <string>

#include "core/log/core_log.h"

namespace kov::test_support {

// The arguments of julianday() (or date(), strftime()) for that moment:
// julianday(<these>) - 2415018.5 is its day number.
inline std::string SqliteLocalNowArguments() {
  return "'now', 'localtime', '" + std::to_string(core::LocalDateShift()) + " days'";
}

}  // namespace kov::test_support
