#pragma once

#include "sql/data_layer_settings.h"

namespace kov::sql::testing {

// Puts settings in force for one test and restores the previous ones.
class ScopedDataLayerSettings {
 public:
  explicit ScopedDataLayerSettings(const TDataLayerSettings& settings)
      : saved_(DataLayerSettings()) {
    SetDataLayerSettings(settings);
  }
  ~ScopedDataLayerSettings() { SetDataLayerSettings(saved_); }
  ScopedDataLayerSettings(const ScopedDataLayerSettings&) = delete;
  ScopedDataLayerSettings& operator=(const ScopedDataLayerSettings&) = delete;

 private:
  TDataLayerSettings saved_;
};

// Settings whose only change from the defaults is the row cap.
inline TDataLayerSettings WithCap(int32_t cap) {
  TDataLayerSettings s;
  s.CapMaxRows = cap;
  return s;
}

}  // namespace kov::sql::testing
