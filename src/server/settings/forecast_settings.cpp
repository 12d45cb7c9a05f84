/*
 * Collects numbered table and field pairs from a settings file into two parallel lists, where a
 * table's position in FTableNames is also that of its fields in FHoverFields.
 */
#include "server/settings/forecast_settings.h"

#include "server/settings/settings_file.h"

namespace kov::server {

void TKvpForecastSettings::SetFromIniFile(TSettingsFile* AIniFile) {
  if (AIniFile == nullptr) return;
  for (int32_t n = 1;; ++n) {
    const std::string table = AIniFile->ReadString("Forecast", "HoverTipTable" + std::to_string(n), "");
    const std::string field = AIniFile->ReadString("Forecast", "HoverTipField" + std::to_string(n), "");
    // The numbers must run without a gap: with pairs 1, 2 and 4 present, pair 4 is not read.
    if (table.empty() || field.empty()) return;
    int32_t index = FTableNames.IndexOf(table);
    if (index < 0) {
      index = FTableNames.Add(table);
      FHoverFields.emplace_back();
    }
    core::TStringList& fields = FHoverFields[static_cast<size_t>(index)];
    if (fields.IndexOf(field) < 0) fields.Add(field);
  }
}

const core::TStringList* TKvpForecastSettings::GetHoverFields(const std::string& ATableName) const {
  const int32_t index = FTableNames.IndexOf(ATableName);
  return index < 0 ? nullptr : &FHoverFields[static_cast<size_t>(index)];
}

}  // namespace kov::server
