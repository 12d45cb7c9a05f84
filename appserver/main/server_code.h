#pragma once

// The server code of a server database: the name the logon reply gives the
// server, under which portals keep their cache folders. Each database has
// its own, made once (at its first opening by a server, right after its
// creation for a new one) and kept in the database, so two servers never
// share a portal's cached rows and a restarted server keeps its caches.
//
// Thread-safe: every call works on a connection of its own; concurrent
// first openings agree on one code through SQLite's write lock.

#include <string>

namespace kov::appserver {

// The table that holds the code; outside the schema, so no client reads it.
inline constexpr const char* kServerIdentityTable = "SERVER_IDENTITY";

// The database's code, made and stored when it has none yet ("KOVANI-"
// followed by 16 random hexadecimal digits). Raises ESqliteError when the
// database cannot be read or written.
std::string EnsureServerCode(const std::string& databasePath);

}  // namespace kov::appserver
