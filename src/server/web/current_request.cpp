#include "server/web/current_request.h"

#include "core/thread/thread_state.h"

namespace kov::server {

namespace {

struct CurrentExchange {
  TKovWebRequest* request = nullptr;
  TKovWebReply* reply = nullptr;
  bool operator==(const CurrentExchange&) const = default;
};

CurrentExchange& ThreadExchange() {
  thread_local CurrentExchange exchange;
  return exchange;
}

// Registered, so a request scope starts each request without the previous
// one's objects and the worker check reports any left behind.
core::TThreadLocalPart<CurrentExchange, &ThreadExchange> exchangePart("web request and reply");
[[maybe_unused]] const bool exchangePartRegistered = core::RegisterThreadStatePart(exchangePart);

}  // namespace

TKovWebRequest* CurrentRequest() { return ThreadExchange().request; }

TKovWebReply* CurrentResponse() { return ThreadExchange().reply; }

TCurrentRequestScope::TCurrentRequestScope(TKovWebRequest* request, TKovWebReply* reply)
    : previousRequest_(ThreadExchange().request), previousReply_(ThreadExchange().reply) {
  ThreadExchange() = {request, reply};
}

TCurrentRequestScope::~TCurrentRequestScope() {
  ThreadExchange() = {previousRequest_, previousReply_};
}

}  // namespace kov::server
