#pragma once

// The engine's debug log lines: the portal's log at debug level, nothing
// while no portal log is set up.

#include <string>

namespace kov::structsql {

// Thread-safe.
void EngineLogDebug(const std::string& AText);
// The portal's error and warning logs.
void EngineLogError(const std::string& AText);
void EngineLogWarning(const std::string& AText);

}  // namespace kov::structsql
