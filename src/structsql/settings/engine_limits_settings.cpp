/*
 * Copies the SQL bounds of the server's global settings into a TEngineLimits value and returns it.
 * The process-wide limits stay untouched here; they change only through SetEngineLimits.
 */
#include "structsql/settings/engine_limits_settings.h"

#include "server/settings/server_globals.h"

namespace kov::structsql {

TEngineLimits EngineLimitsFromSettings(const server::TKovServerGlobals& AGlobals) {
  // Starts with the struct's defaults, so a limit added to TEngineLimits without a line here keeps
  // its default.
  TEngineLimits limits;
  limits.maxNestingDepth = AGlobals.FSqlMaxNestingDepth;
  limits.maxJoins = AGlobals.FSqlMaxJoins;
  limits.maxFilterTerms = AGlobals.FSqlMaxFilterTerms;
  limits.maxRows = AGlobals.FSqlMaxRows;
  limits.maxTimeSeriesUnits = AGlobals.FSqlMaxTimeSeriesUnits;
  limits.maxFields = AGlobals.FSqlMaxFields;
  limits.maxSortEntries = AGlobals.FSqlMaxSortEntries;
  limits.maxInValues = AGlobals.FSqlMaxInValues;
  limits.maxMacros = AGlobals.FSqlMaxMacros;
  limits.maxChangeRows = AGlobals.FSqlMaxChangeRows;
  return limits;
}

}  // namespace kov::structsql
