/*
 * Holds one entry per user ID in a process-wide map behind a single recursive mutex. Since the
 * look-up, save and clear lock it themselves, a caller may hold it across a look-up, a fetch and
 * the save without deadlocking on its own thread.
 */
#include "appclient/connection/shared_structure.h"

#include <map>

#include "core/fn_access.h"
#include "schema/tables/table_structure.h"

namespace kov::appclient {

namespace {
struct TStructureHolder {
  std::shared_ptr<schema::TTableStructure> fStructure;
  std::shared_ptr<core::TFunctionalAccessList> fFunctionalAccessList;
  int32_t fID = 0;
  std::chrono::system_clock::time_point fCreated;
};

// Takes no lock itself: callers must hold SharedStructureLock for as long as they use the
// reference.
std::map<int32_t, TStructureHolder>& StructureHolderCache() {
  static std::map<int32_t, TStructureHolder> cache;
  return cache;
}
}  // namespace

std::recursive_mutex& SharedStructureLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::shared_ptr<schema::TTableStructure> GetSharedStructure(
    int32_t UserID, std::shared_ptr<core::TFunctionalAccessList>& FnAccess,
    std::chrono::system_clock::time_point now) {
  std::lock_guard guard(SharedStructureLock());
  auto& cache = StructureHolderCache();
  const auto it = cache.find(UserID);
  if (it == cache.end()) return nullptr;
  // Age counts from the save and a look-up does not renew it: saved at 10:00, an entry is served
  // at 10:59 and dropped at 11:00.
  if (now - it->second.fCreated >= CacheStructureTimeOut) {
    cache.erase(it);
    return nullptr;
  }
  // Set only on a hit; a null answer leaves the caller's FnAccess as it was.
  FnAccess = it->second.fFunctionalAccessList;
  return it->second.fStructure;
}

void SaveSharedUserStructure(int32_t UserID, std::shared_ptr<schema::TTableStructure> Structure,
                             std::shared_ptr<core::TFunctionalAccessList> FnAccess,
                             std::chrono::system_clock::time_point now) {
  std::lock_guard guard(SharedStructureLock());
  StructureHolderCache()[UserID] =
      TStructureHolder{std::move(Structure), std::move(FnAccess), UserID, now};
}

void ClearSharedStructures() {
  std::lock_guard guard(SharedStructureLock());
  StructureHolderCache().clear();
}

}  // namespace kov::appclient
