#pragma once

// The engine's bounds as the portal's settings give them ([StructuredQuery]
// of the global settings file, read with the other settings at start-up).

#include "structsql/settings/engine_limits.h"

namespace kov::server {
class TKovServerGlobals;
}

namespace kov::structsql {

TEngineLimits EngineLimitsFromSettings(const server::TKovServerGlobals& AGlobals);

}  // namespace kov::structsql
