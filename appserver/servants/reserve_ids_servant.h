#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TCSReserveIDs": command 0 reserves IDs for several tables in one call.
// Request: int32 R, then R × (string table code, int32 count). Reply: int32
// T, then T × (string table code, int32 N, N × int32 ID). The IDs come from
// the table's counter in IDC inside a write transaction; every table must
// be in the user's schema with the insert right, and no count may pass the
// server's reservation limit. The connection alone may append rows with the
// IDs it was given.
void RegisterReserveIDsServant(ServantRegistry& registry);

}  // namespace kov::appserver
