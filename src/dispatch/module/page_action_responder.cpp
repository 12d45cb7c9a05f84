/*
 * Wraps each request and reply in fresh adapters that last for one dispatch, and returns the
 * module's answer unchanged, so an unknown path yields false to the server controller.
 */
#include "dispatch/module/page_action_responder.h"

#include "dispatch/http/kov_http_adapters.h"
#include "server/web/request_context.h"
#include "server/web/web_request.h"

namespace kov::dispatch {

server::TKovPageActionDispatcher PageActionDispatcher(TKovWebModule& module) {
  return [&module](server::TKovRequestContext& context) {
    const std::shared_ptr<IKovHttpRequest> in = MakeKovHttpRequest(*context.Request());
    const std::shared_ptr<IKovHttpResponse> out = MakeKovHttpResponse(*context.Reply());
    return module.Dispatch(context.Session(), *in, *out);
  };
}

}  // namespace kov::dispatch
