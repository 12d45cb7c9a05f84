/*
 * Forwards engine messages to the server globals' log; each call fetches the globals anew and
 * drops the text when there are none, so callers need no check.
 */
#include "structsql/utils/engine_log.h"

#include "server/settings/server_globals.h"

namespace kov::structsql {

void EngineLogDebug(const std::string& AText) {
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogDebug(AText);
}

void EngineLogError(const std::string& AText) {
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogError(AText);
}

void EngineLogWarning(const std::string& AText) {
  if (server::TKovServerGlobals* globals = server::ServerGlobals()) globals->LogWarning(AText);
}

}  // namespace kov::structsql
