#pragma once

// The record layer's process-wide settings: read once at start-up from the
// layered configuration, or fixed in the program, and only read afterwards.

#include <cstdint>
#include <string>

#include "core/time/date_time.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::schema {

struct TRecordLayerSettings {
  // [Debug]
  bool DontDeleteTableRecords = false;
  // [Cache]
  int32_t DefaultCacheSize = -1;
  int32_t DefaultBoundedCacheSize = 16384;
  int32_t DefaultBoundedTidyThreshold = 14000;
  float DefaultBoundedTidyPercentage = 0.5f;
  int32_t DefaultTidyThreshold = 4000;
  float DefaultTidyPercentage = 0.5f;
  // [Batch]
  int32_t DefaultBatchSize = 64000;
  // [Cache]
  bool SharedStructure = false;
  bool FullySharedCache = false;
  // [Locale]: read and kept; nothing uses it.
  int32_t SizeToNumCharsDivider = 1;
  // [Cache]
  std::string SharedPersistentCacheDir;
  bool SharedCacheSave = true;
  bool SharedCacheLoad = true;
  bool EncryptCache = false;
  // [Security]
  bool TestChanged = false;

  // Fixed in the program.
  int32_t DefaultCacheRemovalBatch = 200;
  bool CFMapStringToWString = true;
  bool UnifySecurity = true;
  bool WriteFieldDataConvert = false;
  int32_t HistoryBitAlignedSize = 12;
  // The record layer's "today": the date the process started, kept for its life.
  core::TDateTime NowDate = 0;
};

// The settings the configuration gives, without touching the process-wide
// ones: a missing key leaves its default; FullySharedCache defaults to the
// SharedStructure just read; the cache root to "KVPCache/" in the program's
// folder.
TRecordLayerSettings ReadRecordLayerSettings(core::TCustomIniFile& config, core::TDateTime today);

// Start-up only: reads the process-wide settings once (later calls do
// nothing), from config or else the process's configuration. Without the
// call the defaults above apply, with NowDate 0.
void InitRecordLayerSettings(core::TCustomIniFile& config);
void InitRecordLayerSettings();
namespace detail {
// Constant-initialised, so it exists before any code runs.
extern TRecordLayerSettings gRecordLayerSettings;
}  // namespace detail

// Requires: InitRecordLayerSettings and SetRecordLayerSettings only at
// start-up; reading is then thread-safe. Read on every field read, so the
// read is inline.
inline const TRecordLayerSettings& RecordLayerSettings() { return detail::gRecordLayerSettings; }
// Start-up and tests: replaces the process-wide settings.
void SetRecordLayerSettings(const TRecordLayerSettings& settings);

// The records a cache of n records keeps when saved or trimmed: n up to the
// threshold, above it n less the rounded-up share (n - threshold) x
// percentage / 100.
int32_t TidyKeepCount(int32_t n, int32_t threshold, float percentage);

// The three tables with bounded caches: BKG, RESBOOK and SBK (any case).
bool IsBoundedCacheTable(const std::string& tableName);

}  // namespace kov::schema
