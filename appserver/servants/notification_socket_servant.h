#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TNotificationSocket": tells a logged-on client the port of the
// notification listener (command 0) and ties the notification connection
// whose token the client hands back to that client (command 1), with the
// tables its user may read at that moment; the tie ends with the object.
void RegisterNotificationSocketServant(ServantRegistry& registry);

}  // namespace kov::appserver
