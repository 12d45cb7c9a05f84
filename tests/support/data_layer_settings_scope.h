#pragma once

// Puts data-layer settings in force for the life of the object and restores
// the ones before it afterwards (also the process's CreateStoredFns switch).

#include "sql/data_layer_settings.h"

namespace kov::test_support {

class DataLayerSettingsScope {
 public:
  explicit DataLayerSettingsScope(const sql::TDataLayerSettings& s)
      : saved_(sql::DataLayerSettings()) {
    sql::SetDataLayerSettings(s);
  }
  ~DataLayerSettingsScope() { sql::SetDataLayerSettings(saved_); }
  DataLayerSettingsScope(const DataLayerSettingsScope&) = delete;
  DataLayerSettingsScope& operator=(const DataLayerSettingsScope&) = delete;

 private:
  sql::TDataLayerSettings saved_;
};

}  // namespace kov::test_support
