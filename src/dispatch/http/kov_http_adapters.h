#pragma once

#include <memory>

#include "dispatch/http/kov_http_dispatcher.h"

namespace kov::server {
class TKovWebRequest;
class TKovWebReply;
}  // namespace kov::server

// The adapters of the request and reply interfaces over the web server's
// request and reply, made once per request by whoever hands a request to a
// handler. The adapters own nothing they wrap; the request and reply must
// outlive them.
namespace kov::dispatch {

// Takes the first content field without a name out of the request's content
// fields and keeps it as the request's content.
// Not thread-safe: one thread at a time (the request's own).
std::shared_ptr<IKovHttpRequest> MakeKovHttpRequest(server::TKovWebRequest& request);
// Not thread-safe: one thread at a time (the request's own).
std::shared_ptr<IKovHttpResponse> MakeKovHttpResponse(server::TKovWebReply& reply);

}  // namespace kov::dispatch
