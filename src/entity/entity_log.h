#pragma once

// The entity framework's log lines. The server frame, which owns the
// logging framework, installs a sink at start-up; until then warnings and
// errors go to the core log and trace and debug lines go nowhere. Tests
// install a sink of their own to see the lines.

#include <string>

#include "platform/callback.h"

namespace kov::entity {

enum class TEntityLogLevel { Trace, Debug, Info, Warning, Error };

using TEntityLogSink = Callback<void(TEntityLogLevel level, const std::string& text)>;

// Thread-safe.
void EntityLog(TEntityLogLevel level, const std::string& text);
// Installs the sink (empty: the default) and answers the one it replaces.
// Start-up only, or in a test that restores the previous sink.
TEntityLogSink SetEntityLogSink(TEntityLogSink sink);

inline void EntityLogTrace(const std::string& text) { EntityLog(TEntityLogLevel::Trace, text); }
inline void EntityLogDebug(const std::string& text) { EntityLog(TEntityLogLevel::Debug, text); }
inline void EntityLogWarning(const std::string& text) { EntityLog(TEntityLogLevel::Warning, text); }
inline void EntityLogError(const std::string& text) { EntityLog(TEntityLogLevel::Error, text); }

}  // namespace kov::entity
