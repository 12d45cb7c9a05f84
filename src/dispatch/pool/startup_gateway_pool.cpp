#include "dispatch/pool/startup_gateway_pool.h"

#include <atomic>

#include "gateway/get_db_data.h"

namespace kov::dispatch {

TStartupGatewayPool::TStartupGatewayPool(
    const std::vector<std::unique_ptr<server::IKovUserGateway>>& AGateways) {
  for (const auto& g : AGateways)
    if (auto* db = dynamic_cast<gateway::TGetDbData*>(g.get())) fStack.push_back(db);
  // The size is the gateways there are, so that a caller that passes the
  // count always finds one.
  fSize = static_cast<int32_t>(fStack.size());
  fPool = std::make_unique<TKovGetDbDataPool>(fStack, fSize);
}

namespace {

std::atomic<TStartupGatewayPool*> gPool{nullptr};

// Stands for the pool while none is set: it has no gateway, so borrowing
// from it raises at once.
TKovGetDbDataPool& EmptyPool() {
  static std::vector<gateway::TGetDbData*> none;
  static TKovGetDbDataPool* const pool = new TKovGetDbDataPool(none, 0);
  return *pool;
}

}  // namespace

void SetStartupGatewayPool(TStartupGatewayPool* APool) {
  gPool.store(APool, std::memory_order_release);
}

TKovGetDbDataPool& StartupGatewayPool() {
  TStartupGatewayPool* pool = gPool.load(std::memory_order_acquire);
  return pool ? pool->Pool() : EmptyPool();
}

}  // namespace kov::dispatch
