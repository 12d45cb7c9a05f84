#pragma once

#include <string>

namespace kov::server {

// The process-wide extra selection condition per table name, which report
// definitions join to the table's own condition. Table names compare
// without regard to case.
// Requires: set at start-up, read-only while requests are served.

// The condition stored for the table, or the empty text.
std::string GetClientSelection(const std::string& ATableName);
// Adds or replaces the table's condition; an empty condition removes it.
void SetClientSelection(const std::string& ATableName, const std::string& ACondition);
// Removes every condition (for tests that must leave the list as they found it).
void ClearClientSelections();

}  // namespace kov::server
