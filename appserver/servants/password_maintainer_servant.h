#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TCSPasswordMaintainer": a record's password status, unlock and change.
// Only user records (USR) have passwords. A user reads and changes the
// user's own password; any other user's needs the functional-access right
// "kvaMaintainPasswords" = "Yes", checked here, and unlocking needs it
// always. A change sends the new password only as its hash with a nonce
// this object issued for that record (command 0), once: the nonce becomes
// the stored salt.
void RegisterPasswordMaintainerServant(ServantRegistry& registry);

}  // namespace kov::appserver
