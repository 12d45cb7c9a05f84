#pragma once

#include "dispatch/module/kov_web_module.h"
#include "server/controller/server_controller.h"

namespace kov::dispatch {

// The server controller's "/kvpajax/" hook over a page-action module: wraps
// the request context's request and reply in the handlers' interfaces and
// dispatches with its session. The module must outlive the hook.
server::TKovPageActionDispatcher PageActionDispatcher(TKovWebModule& module);

}  // namespace kov::dispatch
