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

#include <memory>

namespace kov::appserver {

class SqliteConnectionPool;
class TSqliteDatabase;
struct SqliteReadScope;

// What the views of one schema are made from: which tables are read whole,
// and the rows and hidden columns of each table read in part. Working it out
// writes every table's read security, most of what making the views costs;
// it depends only on the schema (which carries the user's security) and on
// the tables the file stores, so the sessions of one schema share it.
// Read-only once made.
struct SecuredViewPlan;

// Makes the session connection's views stand for the session's schema when
// they do not yet (first use, a new schema, or views a rollback took away),
// and answers the scope clients' statements read in. Raises when the session
// has no schema, and ESqliteError when SQLite refuses a view.
const SqliteReadScope& EnsureSecuredViews(TSqliteDatabase& session);

// The same, making the views from the plan when it was worked out for the
// session's schema and the file's tables as they are now; otherwise the
// plan is worked out again and handed back in its place.
const SqliteReadScope& EnsureSecuredViews(TSqliteDatabase& session,
                                          std::shared_ptr<const SecuredViewPlan>& plan);

// The pool over the same idle connections whose sessions keep the views
// made from the plan between them: a session of the plan's schema that
// takes its connection there finds its views made while the file's tables
// are as the plan was worked out for. Any other session's connection comes
// with none.
std::shared_ptr<SqliteConnectionPool> PoolKeepingViews(const SqliteConnectionPool& pool,
                                                       const SecuredViewPlan& plan);

// Takes the session connection's views away until the next
// EnsureSecuredViews, for statements that must name the stored tables
// themselves under an authorizer of their own (named scripts). Until then
// clients' statements read nothing.
void DropSecuredViews(TSqliteDatabase& session);

}  // namespace kov::appserver
