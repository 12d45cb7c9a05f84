#pragma once

// The process-wide cache of entity answers: the written JSON of a cacheable
// entity kind, kept under a key that holds everything that changes the
// answer (the entity's own key, the fingerprint of the user's rights, the
// request's query and depth),
// and dropped once any table changed since it was filled, because what the
// entity read is not known here. A table change drops every entry at once,
// and [Global] EntityCacheMaxEntries caps the entries between changes (the
// least recently used goes first), so ever new request texts cannot grow it
// without end.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kov::structsql {

// The cap when the setting is absent or not positive.
constexpr size_t kDefaultEntityCacheMaxEntries = 1000;

// One cache entry. The request that fills it holds its lock for the whole
// fill, so that a request for the same key waits for the answer instead of
// reading it again.
class TKeyedSO {
 public:
  explicit TKeyedSO(std::string AKey, uint64_t AGeneration)
      : fKey(std::move(AKey)), fGeneration(AGeneration) {}
  const std::string& Key() const { return fKey; }
  uint64_t Generation() const { return fGeneration; }
  std::mutex& CS() { return fCS; }
  // Read and written under CS().
  std::string fOutputString;
  bool fFilled = false;

 private:
  std::mutex fCS;
  std::string fKey;
  uint64_t fGeneration;
};

// Thread-safe: the map lock is held only to find, add or drop an entry; a
// new entry's lock is taken under it, an existing one's after it.
class TEntityOutputCache {
 public:
  // The entry of the key, locked by the returned lock: either filled (the
  // caller answers from it) or new (the caller fills it, then calls Filled
  // or, on failure, Drop).
  std::shared_ptr<TKeyedSO> Acquire(const std::string& AKey, std::unique_lock<std::mutex>& ALock);
  // Takes a failed fill out of the map, so that the next request reads again.
  void Drop(const std::shared_ptr<TKeyedSO>& AEntry);
  // Empties the map (tests, and a settings reload).
  void Clear();
  size_t Count();
};

// The one cache of the process.
TEntityOutputCache& EntityOutputCache();

}  // namespace kov::structsql
