#include "database/attributes/shared_catalogue.h"

#include <atomic>
#include <map>
#include <mutex>

#include "core/log/core_log.h"

namespace kov::database {

namespace {

// One source's shared core and the lock its load runs under. Loads of
// different sources do not wait for each other: a client's load may need
// an answer from a server running in the same process, whose own load of
// its database's catalogue must go ahead meanwhile.
struct SharedCatalogueSlot {
  std::mutex loadLock;
  std::shared_ptr<TAttributeCollectionCore> core;
};

struct SharedCatalogueCores {
  std::mutex SharedAttrLock;
  std::map<std::string, std::shared_ptr<SharedCatalogueSlot>> cores;
};

SharedCatalogueCores& SharedCatalogues() {
  static SharedCatalogueCores shared;
  return shared;
}

std::atomic<int64_t> gCatalogueLoads{0};

}  // namespace

std::shared_ptr<TAttributeCollectionCore> SharedAttributeCore(const std::string& Source,
                                                              const TAttributeCoreLoader& Load,
                                                              bool* IsShared) {
  if (IsShared != nullptr) *IsShared = true;
  SharedCatalogueCores& shared = SharedCatalogues();
  std::shared_ptr<SharedCatalogueSlot> slot;
  {
    std::lock_guard<std::mutex> guard(shared.SharedAttrLock);
    std::shared_ptr<SharedCatalogueSlot>& entry = shared.cores[Source];
    if (!entry) entry = std::make_shared<SharedCatalogueSlot>();
    slot = entry;
  }
  std::lock_guard<std::mutex> loading(slot->loadLock);
  if (slot->core) return slot->core;
  ++gCatalogueLoads;
  try {
    slot->core = Load();
    return slot->core;
  } catch (const std::exception& e) {
    // A half-loaded catalogue must not serve other sessions: this session
    // gets an empty one of its own, and the next session loads again.
    core::Log("The attribute catalogue of " + Source + " failed to load: " + e.what());
    if (IsShared != nullptr) *IsShared = false;
    return std::make_shared<TAttributeCollectionCore>();
  }
}

int64_t AttributeCatalogueLoadCount() { return gCatalogueLoads.load(); }

void ForgetSharedAttributeCores() {
  SharedCatalogueCores& shared = SharedCatalogues();
  std::lock_guard<std::mutex> guard(shared.SharedAttrLock);
  shared.cores.clear();
}

}  // namespace kov::database
