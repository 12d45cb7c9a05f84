#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TKeepAlive": every command does nothing; clients call it to keep an idle
// connection open and to acknowledge large replies.
void RegisterKeepAliveServant(ServantRegistry& registry);

}  // namespace kov::appserver
