#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TDistributedConnection": the client's logged-on connection. It takes the
// logon (Unicode switch, logon request, hashed password) and, once the
// password check succeeded, the schema fetch, the transaction batch, the
// password change and the switch to a delegate. Before the check every
// other command is refused. Byte layouts: docs/formats.md, "Logon".
void RegisterDistributedConnectionServant(ServantRegistry& registry);

}  // namespace kov::appserver
