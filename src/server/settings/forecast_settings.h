#pragma once

#include <string>
#include <vector>

#include "core/text/string_list.h"

namespace kov::server {

class TSettingsFile;

// A group of settings that reads itself from a settings file.
// Not thread-safe: one thread at a time.
class TKvpSettings {
 public:
  virtual ~TKvpSettings() = default;
  virtual void SetFromIniFile(TSettingsFile* AIniFile) = 0;
};

// The forecast's hover-tip fields per table, from [Forecast]
// HoverTipTable<n> and HoverTipField<n>. Tables and fields compare without
// regard to case; a field is listed once per table.
// Requires: filled at start-up, read-only afterwards.
class TKvpForecastSettings : public TKvpSettings {
 public:
  // Nothing happens for a null file.
  void SetFromIniFile(TSettingsFile* AIniFile) override;
  // The table's fields, or null when the table has none.
  const core::TStringList* GetHoverFields(const std::string& ATableName) const;
  const core::TStringList& TableNames() const { return FTableNames; }

  std::string FMarkCellOnFieldValue;

 private:
  core::TStringList FTableNames;
  std::vector<core::TStringList> FHoverFields;
};

}  // namespace kov::server
