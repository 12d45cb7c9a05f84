#include "dispatch/pool/get_db_data_pool.h"

namespace kov::dispatch {

TKovGetDbDataPool::TKovGetDbDataPool(std::vector<gateway::TGetDbData*>& AStack, int32_t ASize)
    : fStack(AStack), fSize(ASize), fAvailable(ASize) {
  if (ASize < 0) throw EGetDbDataPool("The pool size cannot be negative");
}

gateway::TGetDbData* TKovGetDbDataPool::GetDB() {
  // A pool of no gateways would keep its caller waiting for ever.
  if (fSize == 0) throw EGetDbDataPool("No data gateway in the pool");
  std::unique_lock<std::mutex> guard(fLock);
  fFree.wait(guard, [this] { return fAvailable > 0; });
  if (fStack.empty()) {
    // The unit stays free: taking it without a gateway would shrink the
    // pool for good.
    fFree.notify_one();
    throw EGetDbDataPool("No data gateway in the pool");
  }
  --fAvailable;
  gateway::TGetDbData* db = fStack.back();
  fStack.pop_back();
  return db;
}

void TKovGetDbDataPool::ReleaseDB(gateway::TGetDbData* DB) {
  {
    std::lock_guard<std::mutex> guard(fLock);
    try {
      fStack.push_back(DB);
    } catch (...) {
      if (fAvailable < fSize) ++fAvailable;
      fFree.notify_one();
      throw;
    }
    if (fAvailable < fSize) ++fAvailable;
  }
  fFree.notify_one();
}

TPooledGateway::~TPooledGateway() {
  try {
    fPool.ReleaseDB(fDB);
  } catch (...) {
    // Only the push can fail, and ReleaseDB has then given the unit back;
    // a destructor must not throw.
  }
}

}  // namespace kov::dispatch
