#pragma once

// The in-memory table of a table code, from the session registered for the
// calling thread.

#include <string>

namespace kov::schema {
class TInternalTable;
}

namespace kov::structsql {

// The table object that holds the rows of the code exactly as the schema
// spells it; null for a code the schema lacks, and null with a debug log line
// ("getInternalTable: Unable to get table information for: " + code) when
// the thread has no session, the look-up fails or the session keeps no
// table object for it.
schema::TInternalTable* getInternalTable(const std::string& ATable);
// Whether getInternalTable gives a table.
bool TableExist(const std::string& ATable);

}  // namespace kov::structsql
