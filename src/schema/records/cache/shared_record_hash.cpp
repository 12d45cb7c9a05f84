/*
 * Hands out one record cache per table layout for the whole process and writes it to disk when its
 * last holder lets go. GetSharedTRHash looks the layout up in a mutex-guarded map and, on a miss,
 * builds, configures and fills a cache before registering it. The map holds a reference, so a
 * cache outlives its tables until ReleaseSharedRecordHashes empties the map; the cache's
 * destructor does the saving.
 */
#include "schema/records/cache/shared_record_hash.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "schema/debug_output.h"
#include "schema/record_settings.h"
#include "schema/records/cache/cache_file.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<TTableRecordHash>> hashes;
};

// Made on the first call; the language lets one thread build it while others wait.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// A setting of "/data" with server code "S1" gives "/data/S1/"; with no structure or no code it
// stays "/data/". The empty test comes first because back() on an empty string is undefined.
std::string CacheFolder(TInternalTable& table) {
  std::string folder = RecordLayerSettings().SharedPersistentCacheDir;
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (TTableStructure* structure = table.TableInfo().OwningStructure()) {
    if (!structure->ServerCode().empty()) folder += structure->ServerCode() + "/";
  }
  return folder;
}

}  // namespace

TSharedTableRecordHash::TSharedTableRecordHash(TFieldInfoList& FieldsList) {
  fFCV = GetFieldsCheck(FieldsList);
}

TSharedTableRecordHash::~TSharedTableRecordHash() {
  const TRecordLayerSettings& s = RecordLayerSettings();
  // A cache destroyed before it was given a file name writes nothing.
  if (!s.SharedCacheSave || s.EncryptCache || !fDoCacheSave || fFileName.empty()) return;
  try {
    // Serialized in memory first, so a SaveCache that raises never reaches the files.
    core::TMemoryStream bytes;
    SaveCache(bytes);
    WriteCacheFiles(fFileName, bytes.Bytes());
  } catch (const Exception& e) {
    // A destructor cannot raise; the previous cache files stay in place.
    Q3DSBreakableOutputDebugString("Saving record cache " + fFileName + " failed: " + e.Message());
  }
}

std::string SharedRecordHashKey(const std::string& TableNameNoIndex, int32_t Index,
                                TFieldInfoList& FieldsList) {
  return TableNameNoIndex + "_INDX_" + std::to_string(Index) + "." +
         GetFieldsCheckString(FieldsList);
}

std::shared_ptr<TTableRecordHash> GetSharedTRHash(TInternalTable& table,
                                                  const std::string& TableNameNoIndex,
                                                  int32_t Index, TFieldInfoList& FieldsList) {
  Registry& registry = TheRegistry();
  // Held through the load and the registration, so two threads asking for one layout cannot both
  // build it; requests for other layouts wait too.
  std::lock_guard<std::mutex> guard(registry.lock);
  const std::string key = SharedRecordHashKey(TableNameNoIndex, Index, FieldsList);
  if (auto found = registry.hashes.find(key); found != registry.hashes.end()) return found->second;

  const TRecordLayerSettings& s = RecordLayerSettings();
  core::TCustomIniFile& config = core::ConfigIni();
  const std::string name = TableNameNoIndex + "_INDX_" + std::to_string(Index);
  auto hash = std::make_shared<TSharedTableRecordHash>(FieldsList);
  // Set while the cache is still empty, since a bound below the rows held raises.
  hash->SetMaxElements(config.ReadInteger("Cache", name, s.DefaultCacheSize));
  hash->fTableIndex = Index;

  const std::string folder = CacheFolder(table);
  try {
    MakeCacheFolder(folder);
  } catch (const Exception& e) {
    // Without a folder the cache still works; only its file is lost.
    Q3DSBreakableOutputDebugString(e.Message());
  }
  hash->fFileName = folder + TableNameNoIndex;
  hash->fTidyThreshold =
      config.ReadInteger("Cache", TableNameNoIndex + "_TidyThreshold", table.TidyThreshold());
  hash->fpercentOverThresholdToTidy =
      config.ReadFloat("Cache", TableNameNoIndex + "_TidyPercent", s.DefaultTidyPercentage);

  const std::string current = CurrentCacheFile(hash->fFileName);
  struct stat info;
  if (s.SharedCacheLoad && !s.EncryptCache && ::stat(current.c_str(), &info) == 0) {
    try {
      core::TFileStream file(current, core::fmOpenRead);
      hash->LoadCache(file, &table);
    } catch (const Exception& e) {
      Q3DSBreakableOutputDebugString("Loading record cache " + current + " failed: " + e.Message());
    }
  }
  registry.hashes.emplace(key, hash);
  return hash;
}

void ReleaseSharedRecordHashes() {
  // Declared outside the block so that it is destroyed after the guard; a cache still held
  // elsewhere is saved later, when that holder lets go.
  std::map<std::string, std::shared_ptr<TTableRecordHash>> released;
  {
    std::lock_guard<std::mutex> guard(TheRegistry().lock);
    released.swap(TheRegistry().hashes);
  }
  // Saved outside the registry's lock, as the last references go.
}

}  // namespace kov::schema
