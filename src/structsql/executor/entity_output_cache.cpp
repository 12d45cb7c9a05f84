#include "structsql/executor/entity_output_cache.h"

#include <list>
#include <map>

#include "database/changes/table_generations.h"
#include "server/settings/server_globals.h"

namespace kov::structsql {

namespace {

// The entries by key, each with its place in the use order (most recently
// used first), so that the cap drops the least recently used.
struct TCacheMap {
  using TUseOrder = std::list<std::string>;
  struct TSlot {
    std::shared_ptr<TKeyedSO> Entry;
    TUseOrder::iterator Use;
  };
  std::mutex GSOMapCS;
  std::map<std::string, TSlot> GSOMap;
  TUseOrder UseOrder;
  // The generation the entries were filled under: once the tables move on,
  // none of them can answer again.
  uint64_t Generation = 0;

  void Erase(std::map<std::string, TSlot>::iterator AAt) {
    UseOrder.erase(AAt->second.Use);
    GSOMap.erase(AAt);
  }
  void Reset(uint64_t AGeneration) {
    GSOMap.clear();
    UseOrder.clear();
    Generation = AGeneration;
  }
};

TCacheMap& CacheMap() {
  static TCacheMap map;
  return map;
}

size_t MaxEntries() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const int32_t setting = globals != nullptr ? globals->FEntityCacheMaxEntries : 0;
  return setting > 0 ? static_cast<size_t>(setting) : kDefaultEntityCacheMaxEntries;
}

}  // namespace

std::shared_ptr<TKeyedSO> TEntityOutputCache::Acquire(const std::string& AKey,
                                                      std::unique_lock<std::mutex>& ALock) {
  TCacheMap& map = CacheMap();
  for (;;) {
    std::shared_ptr<TKeyedSO> entry;
    {
      std::lock_guard mapGuard(map.GSOMapCS);
      // Read under the map lock, so that the map's generation only moves on.
      const uint64_t generation = database::AnyTableGeneration();
      // Entries of an older generation would only be replaced one by one
      // as their own keys came again; a key never asked again would stay.
      if (generation != map.Generation) map.Reset(generation);
      auto found = map.GSOMap.find(AKey);
      if (found == map.GSOMap.end()) {
        const size_t cap = MaxEntries();
        while (!map.UseOrder.empty() && map.GSOMap.size() >= cap) {
          map.Erase(map.GSOMap.find(map.UseOrder.back()));
        }
        entry = std::make_shared<TKeyedSO>(AKey, generation);
        ALock = std::unique_lock(entry->CS());
        map.UseOrder.push_front(AKey);
        map.GSOMap.emplace(AKey, TCacheMap::TSlot{entry, map.UseOrder.begin()});
        return entry;
      }
      map.UseOrder.splice(map.UseOrder.begin(), map.UseOrder, found->second.Use);
      entry = found->second.Entry;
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
  if (found != map.GSOMap.end() && found->second.Entry == AEntry) map.Erase(found);
}

void TEntityOutputCache::Clear() {
  TCacheMap& map = CacheMap();
  std::lock_guard mapGuard(map.GSOMapCS);
  map.Reset(map.Generation);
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
