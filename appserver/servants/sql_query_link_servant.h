#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TCSSQLQueryLink": the server side of a remote SQL query. The client
// passes an SQL object (command 6) whose leading columns are record IDs and
// change counts and whose columns from the first function column on are
// packed per row into a record data block; the server renders it with its
// own dialect, adds the user's row security itself (the client's conditions
// only narrow the result), binds the parameters and runs it as one
// read-only SELECT, keeping the rows for the link. Further commands: 0
// whether rows are held, 1 close, 2 the next n rows, 3 a function column's
// type and size, 4 the first function column, 5 the prepared flag, 7 new
// parameter values (runs the query again). Needs a logged-on client.
void RegisterSQLQueryLinkServant(ServantRegistry& registry);

}  // namespace kov::appserver
