#pragma once

// The process-wide values a schema build reads besides the file and the
// script files: the data layer's settings that reach the schema load, the
// schema-load settings of the process's configuration ([HIDE]), the record
// layer's settings, the application code page, the stream structure
// version and whether the load creates stored functions. Read afresh at
// every call, so that a schema is handed on only to a build that would
// have read the same values.

#include <string>

namespace kov::appserver {

// A digest of those values: equal exactly when the values are.
std::string SchemaBuildSettingsKey();

}  // namespace kov::appserver
