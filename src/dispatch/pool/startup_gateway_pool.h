#pragma once

#include <memory>
#include <vector>

#include "dispatch/pool/get_db_data_pool.h"
#include "server/logon/user_gateway.h"

// The pool of the start-up users' gateways: code that has no session of its
// own borrows one of them for a while (`TPooledGateway` over
// `StartupGatewayPool()`). A borrowed gateway acts as its start-up user,
// with that user's rights and caches, never as the requesting session's
// user: work done for a session's user goes through the session's own
// gateway, so that no request runs with more rights than its session.
namespace kov::dispatch {

// The start-up gateways' stack and the pool over it, as many units as there
// are gateways. The gateways stay their owner's (the server controller's),
// which must keep them for the life of this object.
class TStartupGatewayPool {
 public:
  explicit TStartupGatewayPool(const std::vector<std::unique_ptr<server::IKovUserGateway>>& AGateways);
  TStartupGatewayPool(const TStartupGatewayPool&) = delete;
  TStartupGatewayPool& operator=(const TStartupGatewayPool&) = delete;

  TKovGetDbDataPool& Pool() { return *fPool; }
  int32_t Size() const { return fSize; }

 private:
  std::vector<gateway::TGetDbData*> fStack;
  int32_t fSize = 0;
  std::unique_ptr<TKovGetDbDataPool> fPool;
};

// The process's pool, set by the program once the start-up users are logged
// on and cleared (null) before their gateways close; no request borrows
// before or after, since the web server answers page actions only in
// between. Without it, or with no start-up user configured, borrowing
// raises "No data gateway in the pool".
void SetStartupGatewayPool(TStartupGatewayPool* APool);
TKovGetDbDataPool& StartupGatewayPool();

}  // namespace kov::dispatch
