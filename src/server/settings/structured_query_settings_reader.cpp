// [StructuredQuery] of the global settings file: the bounds the structured
// SQL engine puts on one query of the JSON entry points.

#include <cstdint>
#include <string>

#include "server/settings/server_globals.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

using G = TKovServerGlobals;

struct TBoundKey {
  const char* key;
  int32_t G::*field;
  int32_t def;
  // The largest value taken: a query reads one row past MaxRows, and the
  // database answers at most 2000 columns.
  int32_t most = INT32_MAX;
};

}  // namespace

void TKovServerGlobals::ReadStructuredQuerySettings(TSettingsFile& ini) {
  static const TBoundKey kKeys[] = {
      {"MaxNestingDepth", &G::FSqlMaxNestingDepth, 32},
      {"MaxJoins", &G::FSqlMaxJoins, 64},
      {"MaxFilterTerms", &G::FSqlMaxFilterTerms, 1000},
      {"MaxRows", &G::FSqlMaxRows, 100000, INT32_MAX - 1},
      {"MaxTimeSeriesUnits", &G::FSqlMaxTimeSeriesUnits, 1000},
      {"MaxFields", &G::FSqlMaxFields, 1000, 2000},
      {"MaxSortEntries", &G::FSqlMaxSortEntries, 64},
      {"MaxInValues", &G::FSqlMaxInValues, 10000},
      {"MaxMacros", &G::FSqlMaxMacros, 16},
      {"MaxChangeRows", &G::FSqlMaxChangeRows, 10000},
  };
  for (const TBoundKey& k : kKeys) {
    int32_t value = ini.ReadInteger("StructuredQuery", k.key, k.def);
    // A bound of 0 or less would refuse every query, not lift the bound.
    if (value < 1 || value > k.most) {
      ini.Report("StructuredQuery", k.key, std::to_string(value),
                 "not between 1 and " + std::to_string(k.most) + ": the default " +
                     std::to_string(k.def) + " is used");
      value = k.def;
    }
    this->*k.field = value;
  }
}

}  // namespace kov::server
