#pragma once

// The gateway's named constants: the logical names of the Y/N calculated
// fields its reads ask for (mapped through the configured calculated-field
// names before use), the kind code of resource preference rows, and the
// three advanced-search settings the best-fit search reads.

#include <string>

namespace kov::server {
class TSettingsFile;
}

namespace kov::gateway {

inline constexpr const char* RES_PREF_TYPE = "P";
inline constexpr const char* IS_VIEWABLE_FIELD = "IsViewable";
inline constexpr const char* IS_SELECTABLE_FIELD = "IsSelectable";
inline constexpr const char* IS_SEARCHABLE_FIELD = "IsSearchable";
inline constexpr const char* IS_MY_BRQ_ADMIN = "IsMyBRQAdmin";
inline constexpr const char* IS_MY_BRQ_ADMIN_VIEW = "IsMyBRQAdminView";
inline constexpr const char* IS_BRQ_ORIGINATOR = "IsBrqOriginator";
inline constexpr const char* IS_ADMIN_JOB = "IsAdminJob";
inline constexpr const char* FORECAST_IS_MY_JOB = "ForecastIsMyJob";
inline constexpr const char* IS_MY_MGR_JOB = "IsMyMgrJob";
inline constexpr const char* IS_MY_MGR_DELEGATE_JOB = "IsMgrDelegateJob";
inline constexpr const char* BKGCOLSCHVAL = "BkgColourVal";

// Section "AdvanceSearch" of the process configuration.
struct TAdvanceSearchSettings {
  // Put before the parameters of the best-fit search's FITNESS field.
  std::string SearchFitnessOption = "_MINREQ(Vital) ";
  // Further advanced conditions join with AND (else OR).
  bool ANDAdvCOND = true;
  // The wanted-skills fitness answers 0 instead of being computed.
  bool IgnoreWantedSearch = true;
};

// The settings in force: the defaults above until ReadAdvanceSearchSettings.
const TAdvanceSearchSettings& AdvanceSearchSettings();
// The section as the configuration gives it, defaults for what it lacks.
TAdvanceSearchSettings ReadAdvanceSearchSettingsFrom(server::TSettingsFile& AIni);
// Reads "FitnessOption", "ANDAdvCOND" and "IgnoreWantedSearch" of section
// "AdvanceSearch", each defaulting to the value above. Called once at process
// start, before any request reads them; a later call changes nothing.
void ReadAdvanceSearchSettings(server::TSettingsFile& AIni);

}  // namespace kov::gateway
