#include "sql/dialects/date_pattern.h"

#include "core/time/date_format.h"

namespace kov::sql {

std::string FormatSqlDate(std::string_view pattern, core::TDateTime dt) {
  if (pattern.empty()) return {};
  // The default settings are the invariant ones, with "/" and ":".
  static const core::TDateFormatSettings kInvariant;
  return core::FormatDateTime(pattern, dt, kInvariant);
}

}  // namespace kov::sql
