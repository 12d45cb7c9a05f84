/*
 * Holds the process's one set of advanced-search settings, filled from the configuration at start
 * and read-only to its users afterwards.
 */
#include "gateway/gateway_constants.h"

#include <mutex>

#include "server/settings/settings_file.h"

namespace kov::gateway {

namespace {

// Built on first use, so a reader that comes before the configuration is loaded finds the struct's
// defaults.
TAdvanceSearchSettings& Settings() {
  static TAdvanceSearchSettings settings;
  return settings;
}

}  // namespace

const TAdvanceSearchSettings& AdvanceSearchSettings() { return Settings(); }

TAdvanceSearchSettings ReadAdvanceSearchSettingsFrom(server::TSettingsFile& AIni) {
  const TAdvanceSearchSettings defaults;
  TAdvanceSearchSettings read;
  read.SearchFitnessOption =
      AIni.ReadString("AdvanceSearch", "FitnessOption", defaults.SearchFitnessOption);
  read.ANDAdvCOND = AIni.ReadBool("AdvanceSearch", "ANDAdvCOND", defaults.ANDAdvCOND);
  read.IgnoreWantedSearch =
      AIni.ReadBool("AdvanceSearch", "IgnoreWantedSearch", defaults.IgnoreWantedSearch);
  return read;
}

void ReadAdvanceSearchSettings(server::TSettingsFile& AIni) {
  // Requests read the settings without a lock: they are written once, before
  // the first request.
  static std::once_flag once;
  // The section is read completely before the assignment. If reading raises, the settings stay as
  // they were and a later call may try again.
  std::call_once(once, [&AIni] { Settings() = ReadAdvanceSearchSettingsFrom(AIni); });
}

}  // namespace kov::gateway
