#pragma once

// The views that make a user's row and column security part of the
// connection itself, whatever text a client's statement carries (see
// appserver/sqlite/read_scope.h). For every table of the user's schema that
// the user may read only in part, the connection gets two temporary views:
// a raw one under a secret name that reads the stored table, and one under
// the table's own name that reads the raw one, keeps only the rows the
// user's read security allows, and answers null for every column the user
// may not read. The security condition inside it sees the stored rows of
// every table it names (through their raw views), as the server's own
// statements do.

namespace kov::appserver {

class TSqliteDatabase;
struct SqliteReadScope;

// Makes the session connection's views stand for the session's schema when
// they do not yet (first use, a new schema, or views a rollback took away),
// and answers the scope clients' statements read in. Raises when the session
// has no schema, and ESqliteError when SQLite refuses a view.
const SqliteReadScope& EnsureSecuredViews(TSqliteDatabase& session);

// Takes the session connection's views away until the next
// EnsureSecuredViews, for statements that must name the stored tables
// themselves under an authorizer of their own (named scripts). Until then
// clients' statements read nothing.
void DropSecuredViews(TSqliteDatabase& session);

}  // namespace kov::appserver
