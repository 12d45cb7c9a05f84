/*
 * Loads numbered sections into a list of per-field fallback numbers and looks them up by field
 * name. Loading empties the list, reads the file into a local one and then moves that into place.
 * The mutex guards the clearing, the move and the lookup, but not the file reading.
 */
#include "server/lists/num_dem_defaults.h"

#include <cstdlib>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "server/settings/settings_file.h"

namespace kov::server {

namespace {

// A number in the server's locale format; also the invariant form with a
// point, so a file written elsewhere still reads. Unreadable text gives 0.
double ReadLocaleNumber(TSettingsFile& ini, const std::string& section, const std::string& key) {
  const std::string text = ini.ReadString(section, key, "");
  double value = 0;
  // Empty or missing text gives 0 without a report.
  if (text.empty() || core::LocaleTextToFloat(text, value)) return value;
  char* end = nullptr;
  const double invariant = std::strtod(text.c_str(), &end);
  // The whole text must be consumed: "1.5x" stops at the x, so it is reported and replaced by 0.
  if (end != text.c_str() && *end == '\0') return invariant;
  ini.ReportReplaced(section, key, text, "not a number", "0 is used");
  return 0;
}

}  // namespace

TKovNumDemDefaults::TKovNumDemDefaults(TSettingsFile* AIniFile) { LoadDefaultsFromIni(AIniFile); }

void TKovNumDemDefaults::LoadDefaultsFromIni(TSettingsFile* AIniFile) {
  // ClearDefaults takes the mutex itself, so it must run before the guard below; the mutex is not
  // recursive.
  ClearDefaults();
  if (AIniFile == nullptr) return;
  std::vector<TKovNumDemDefault> loaded;
  for (int32_t n = 1;; ++n) {
    const std::string section = "NumDemDefaults_" + std::to_string(n);
    // With sections 1, 2 and 4 present, only 1 and 2 are loaded.
    if (!AIniFile->SectionExists(section)) break;
    loaded.push_back(TKovNumDemDefault{AIniFile->ReadString(section, "FieldName", ""),
                                       ReadLocaleNumber(*AIniFile, section, "NumIsZero"),
                                       ReadLocaleNumber(*AIniFile, section, "NumNotZero")});
  }
  std::lock_guard<std::mutex> guard(FCriticalSection);
  FFieldDefaults = std::move(loaded);
}

double TKovNumDemDefaults::GetDefault(const std::string& AFieldName, bool ANumIsZero) const {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  for (const TKovNumDemDefault& entry : FFieldDefaults) {
    if (core::SameText(entry.FFieldName, AFieldName))
      return ANumIsZero ? entry.FDefaultNumIsZero : entry.FDefaultNumNotZero;
  }
  return 0;
}

void TKovNumDemDefaults::ClearDefaults() {
  std::lock_guard<std::mutex> guard(FCriticalSection);
  FFieldDefaults.clear();
}

}  // namespace kov::server
