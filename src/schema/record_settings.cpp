/*
 * Fills the process-wide record layer settings from an ini configuration and works out how far a
 * cache is trimmed. ReadRecordLayerSettings builds a separate value, whose member initialisers
 * serve as most of the fallbacks, and InitRecordLayerSettings stores it in the global once.
 * Readers take no lock, so storing has to finish before other threads read.
 */
#include "schema/record_settings.h"

#include <cmath>
#include <mutex>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "platform/process_paths.h"
#include "schema/text_compare.h"

namespace kov::schema {

// clang before 15 cannot evaluate libstdc++'s std::string constructor at
// compile time (it writes an inactive union member), so those compilers,
// used only for the fuzz builds, initialise the settings dynamically.
#if defined(__clang__) && __clang_major__ < 15
#define KOV_SETTINGS_CONSTINIT
#else
#define KOV_SETTINGS_CONSTINIT constinit
#endif
KOV_SETTINGS_CONSTINIT TRecordLayerSettings detail::gRecordLayerSettings{};
#undef KOV_SETTINGS_CONSTINIT

TRecordLayerSettings ReadRecordLayerSettings(core::TCustomIniFile& config, core::TDateTime today) {
  TRecordLayerSettings s;
  s.DontDeleteTableRecords = config.ReadBool("Debug", "DontDeleteTableRecords", false);
  s.DefaultCacheSize = config.ReadInteger("Cache", "Default", s.DefaultCacheSize);
  s.DefaultBoundedCacheSize =
      config.ReadInteger("Cache", "DefaultBounded", s.DefaultBoundedCacheSize);
  s.DefaultBoundedTidyThreshold =
      config.ReadInteger("Cache", "DefaultBoundedTidyThreshold", s.DefaultBoundedTidyThreshold);
  s.DefaultBoundedTidyPercentage = static_cast<float>(
      config.ReadFloat("Cache", "DefaultBoundedTidypercentage", s.DefaultBoundedTidyPercentage));
  s.DefaultTidyThreshold =
      config.ReadInteger("Cache", "DefaultTidyThreshold", s.DefaultTidyThreshold);
  s.DefaultTidyPercentage = static_cast<float>(
      config.ReadFloat("Cache", "DefaultTidypercentage", s.DefaultTidyPercentage));
  s.DefaultBatchSize = config.ReadInteger("Batch", "BatchSize", s.DefaultBatchSize);
  s.SharedStructure = config.ReadBool("Cache", "SharedStructure", false);
  // Has to follow the SharedStructure read, whose result is the fallback here.
  s.FullySharedCache = config.ReadBool("Cache", "FullySharedCache", s.SharedStructure);
  s.HistoryBitAlignedSize = 12;
  s.SizeToNumCharsDivider =
      config.ReadInteger("Locale", "SizeToNumCharsDivider", s.SizeToNumCharsDivider);
  // Folder and name are joined with no separator, so the fallback relies on the folder's text
  // ending in one.
  s.SharedPersistentCacheDir =
      config.ReadString("Cache", "KVPRootDir", platform::ExecutableFolder() + "KVPCache/");
  s.SharedCacheSave = config.ReadBool("Cache", "KVPCacheSave", true);
  s.SharedCacheLoad = config.ReadBool("Cache", "KVPCacheLoad", true);
  s.EncryptCache = config.ReadBool("Cache", "EncryptCache", false);
  s.TestChanged = config.ReadBool("Security", "TestChanged", false);
  // Drops the time of day, the fraction of the day count: 45000.75 becomes 45000.
  s.NowDate = std::floor(today);
  return s;
}

void InitRecordLayerSettings(core::TCustomIniFile& config) {
  static std::once_flag once;
  // If the read raises, the flag stays unset and the global untouched, so a later call tries
  // again. SetRecordLayerSettings leaves the flag alone: a first call made after it replaces what
  // it stored.
  std::call_once(once, [&] {
    detail::gRecordLayerSettings = ReadRecordLayerSettings(config, core::LocalNow());
  });
}

void InitRecordLayerSettings() { InitRecordLayerSettings(core::ConfigIni()); }

void SetRecordLayerSettings(const TRecordLayerSettings& settings) {
  detail::gRecordLayerSettings = settings;
}

int32_t TidyKeepCount(int32_t n, int32_t threshold, float percentage) {
  if (n <= threshold) return n;
  // The share is in percent, not a fraction: for n 16384, threshold 14000 and percentage 0.5, 2384
  // x 0.5 / 100 = 11.92 rounds up to 12, which keeps 16372.
  const double removed =
      std::ceil(static_cast<double>(n - threshold) * static_cast<double>(percentage) / 100.0);
  return n - static_cast<int32_t>(removed);
}

bool IsBoundedCacheTable(const std::string& tableName) {
  return SameText(tableName, "BKG") || SameText(tableName, "RESBOOK") || SameText(tableName, "SBK");
}

}  // namespace kov::schema
