#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kov::server {

class TSettingsFile;

// The value a ratio field shows when its denominator is zero.
// Not thread-safe: one thread at a time.
struct TKovNumDemDefault {
  std::string FFieldName;
  double FDefaultNumIsZero = 0;
  double FDefaultNumNotZero = 0;
};

// Per ratio field, the values to show when its denominator is zero, from the
// sections "NumDemDefaults_1", "NumDemDefaults_2", ... of the global settings
// file (reading stops at the first missing section). Names compare without
// regard to case; duplicates are kept and the first one wins.
// Requires: loaded at start-up; GetDefault is then thread-safe, and a reload
// must not run while requests are served.
class TKovNumDemDefaults {
 public:
  // No file: no defaults.
  explicit TKovNumDemDefaults(TSettingsFile* AIniFile);

  void LoadDefaultsFromIni(TSettingsFile* AIniFile);
  // NumIsZero when ANumIsZero, else NumNotZero; 0 for a field not configured.
  double GetDefault(const std::string& AFieldName, bool ANumIsZero) const;
  void ClearDefaults();
  const std::vector<TKovNumDemDefault>& Defaults() const { return FFieldDefaults; }

 private:
  std::vector<TKovNumDemDefault> FFieldDefaults;
  mutable std::mutex FCriticalSection;
};

}  // namespace kov::server
