#pragma once

// The database file's schema as SQLite keeps it: the text of every table,
// view, index and trigger. What is worked out from the file's tables and
// columns stays right while this text stays the same. SQLite's schema
// version counter tells a change more cheaply, but it also moves when
// nothing changed (a backup restored into the file moves it), so what is
// kept by the counter alone is worked out again for nothing.

#include <string>

namespace kov::appserver {

class SqliteConnection;

// Every entry of the file's schema in the order of its type and name, each
// value framed by its length, so that two texts are equal exactly when the
// schemas are. Raises ESqliteError when the file cannot be read.
std::string FileSchemaText(SqliteConnection& connection);

}  // namespace kov::appserver
