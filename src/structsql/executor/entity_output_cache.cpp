#include "structsql/executor/entity_output_cache.h"

#include <map>

#include "database/changes/table_generations.h"

namespace kov::structsql {

namespace {

struct TCacheMap {
  std::mutex GSOMapCS;
  std::map<std::string, std::shared_ptr<TKeyedSO>> GSOMap;
};

TCacheMap& CacheMap() {
  static TCacheMap map;
  return map;
}

}  // namespace

std::shared_ptr<TKeyedSO> TEntityOutputCache::Acquire(const std::string& AKey,
                                                      std::unique_lock<std::mutex>& ALock) {
  TCacheMap& map = CacheMap();
  for (;;) {
    const uint64_t generation = database::AnyTableGeneration();
    std::shared_ptr<TKeyedSO> entry;
    {
      std::lock_guard mapGuard(map.GSOMapCS);
      auto found = map.GSOMap.find(AKey);
      if (found == map.GSOMap.end() || found->second->Generation() != generation) {
        entry = std::make_shared<TKeyedSO>(AKey, generation);
        ALock = std::unique_lock(entry->CS());
        map.GSOMap[AKey] = entry;
        return entry;
      }
      entry = found->second;
    }
    // Waits while another request fills it, without holding up requests
    // for other keys; the filler may need the map to drop a failed fill.
    ALock = std::unique_lock(entry->CS());
    if (entry->fFilled) return entry;
    ALock.unlock();
  }
}

void TEntityOutputCache::Drop(const std::shared_ptr<TKeyedSO>& AEntry) {
  TCacheMap& map = CacheMap();
  std::lock_guard mapGuard(map.GSOMapCS);
  auto found = map.GSOMap.find(AEntry->Key());
  if (found != map.GSOMap.end() && found->second == AEntry) map.GSOMap.erase(found);
}

void TEntityOutputCache::Clear() {
  TCacheMap& map = CacheMap();
  std::lock_guard mapGuard(map.GSOMapCS);
  map.GSOMap.clear();
}

size_t TEntityOutputCache::Count() {
  TCacheMap& map = CacheMap();
  std::lock_guard mapGuard(map.GSOMapCS);
  return map.GSOMap.size();
}

TEntityOutputCache& EntityOutputCache() {
  static TEntityOutputCache cache;
  return cache;
}

}  // namespace kov::structsql
