#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/exception.h"

namespace kov::gateway {
class TGetDbData;
}

// Hands out data gateways to threads that need one for a while and takes
// them back, never letting more threads hold one at once than the pool has
// gateways: a counting semaphore in front of a stack of idle gateways.
namespace kov::dispatch {

class EGetDbDataPool : public Exception {
 public:
  KOV_ERROR_NAME("EGetDbDataPool")
  using Exception::Exception;
};

// Thread-safe. Last in, first out: the gateway given back last is handed
// out next.
class TKovGetDbDataPool {
 public:
  // The stack and its gateways stay the creator's; it fills the stack with
  // ASize gateways.
  TKovGetDbDataPool(std::vector<gateway::TGetDbData*>& AStack, int32_t ASize);
  TKovGetDbDataPool(const TKovGetDbDataPool&) = delete;
  TKovGetDbDataPool& operator=(const TKovGetDbDataPool&) = delete;

  // Blocks until a gateway may be taken and takes one. A stack found empty
  // (fewer gateways than the size) gives the unit back and raises
  // "No data gateway in the pool", so that no unit is lost; a pool of size
  // 0 raises the same at once instead of waiting for ever.
  gateway::TGetDbData* GetDB();
  // Gives a gateway back and wakes one waiter.
  void ReleaseDB(gateway::TGetDbData* DB);

 private:
  std::vector<gateway::TGetDbData*>& fStack;
  const int32_t fSize;
  int32_t fAvailable;
  std::mutex fLock;
  std::condition_variable fFree;
};

// Holds one gateway of a pool for a scope: takes it on construction and
// gives it back when the scope ends, also when the scope is left by an
// exception, so that a failing caller never keeps a gateway or its unit.
class TPooledGateway {
 public:
  explicit TPooledGateway(TKovGetDbDataPool& APool) : fPool(APool), fDB(APool.GetDB()) {}
  ~TPooledGateway();
  TPooledGateway(const TPooledGateway&) = delete;
  TPooledGateway& operator=(const TPooledGateway&) = delete;

  gateway::TGetDbData* get() const { return fDB; }

 private:
  TKovGetDbDataPool& fPool;
  gateway::TGetDbData* const fDB;
};

}  // namespace kov::dispatch
