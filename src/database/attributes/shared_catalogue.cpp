#include "database/attributes/shared_catalogue.h"

#include <atomic>
#include <map>
#include <mutex>

#include "core/log/core_log.h"

namespace kov::database {

namespace {

struct SharedCatalogueCores {
  std::mutex SharedAttrLock;
  std::map<std::string, std::shared_ptr<TAttributeCollectionCore>> cores;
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
  std::lock_guard<std::mutex> guard(shared.SharedAttrLock);
  if (auto found = shared.cores.find(Source); found != shared.cores.end()) return found->second;
  ++gCatalogueLoads;
  try {
    std::shared_ptr<TAttributeCollectionCore> core = Load();
    shared.cores[Source] = core;
    return core;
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
