#pragma once

// SQL functions whose results are the state of the connection rather than
// of the data: the rows the connection's last statement or all its
// statements changed, and the row ID of its last insert. Users' sessions
// take connections that other users' closed sessions gave back, and the
// counters of a connection cannot be cleared, so a user's statement could
// read another user's writes through them (a row ID the user may not read,
// counts of others' changes). Client queries and scripts may not call them;
// the server reads these counters through SQLite's C interface only.

#include <string_view>

#include "core/text/ascii_case.h"

namespace kov::appserver {

// Whether the function (as SQLite names it to the authorizer) is one of
// those, in any case.
inline bool IsConnectionStateFunction(std::string_view name) {
  for (const std::string_view function : {"changes", "total_changes", "last_insert_rowid"})
    if (core::SameText(name, function)) return true;
  return false;
}

}  // namespace kov::appserver
