#include "dispatch/module/page_action_responder.h"

#include "dispatch/http/kov_http_adapters.h"
#include "server/web/web_request.h"

namespace kov::dispatch {

server::TKovPageActionDispatcher PageActionDispatcher(TKovWebModule& module) {
  return [&module](server::TKovWebRequest& request, server::TKovWebReply& reply,
                   const server::TIWApplicationPtr& session) {
    const std::shared_ptr<IKovHttpRequest> in = MakeKovHttpRequest(request);
    const std::shared_ptr<IKovHttpResponse> out = MakeKovHttpResponse(reply);
    return module.Dispatch(session, *in, *out);
  };
}

}  // namespace kov::dispatch
