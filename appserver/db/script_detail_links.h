#pragma once

// A script's statements write detail rows (booking request lines) whose
// values are not known while the statement compiles, so the links they
// leave are judged once each statement has run: every detail row whose link
// column is new or changed is held to the rule a client's own write of the
// row meets (RequireDetailLinkChangeValid), and a failure fails the run,
// which is then rolled back whole.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace kov::appserver {

class TSqliteDatabase;

// The link column of every stored detail row, by the row's ID, one map per
// deciding column.
using TDetailLinks = std::vector<std::map<int64_t, int64_t>>;

// Whether the statement's text names a detail table at all: a script makes
// no views or triggers, so a statement that writes one names it.
bool NamesDetailTable(std::string_view statement);

// The stored links, read as the server's own reading (past the session's
// query authorizer).
TDetailLinks StoredDetailLinks(TSqliteDatabase& session);

// Raises EDetailLinkInvalid for the first detail row whose link differs
// from `before` (or that is new) and may not be so.
void RequireDetailLinksValid(TSqliteDatabase& session, const TDetailLinks& before);

}  // namespace kov::appserver
