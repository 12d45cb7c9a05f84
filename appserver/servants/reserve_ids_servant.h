#pragma once

#include "appserver/dispatch/servant_registry.h"

namespace kov::appserver {

// "TCSReserveIDs": command 0 reserves IDs for several tables in one call.
// Request: int32 R, then R × (string table code, int32 count). Reply: int32
// T, then T × (string table code, int32 N, N × int32 ID). The IDs come from
// the table's counter in IDC under the process-wide ID lock; every table
// must be in the user's schema with the insert right.
void RegisterReserveIDsServant(ServantRegistry& registry);

// The most IDs one table may reserve in one call.
inline constexpr int32_t kMaxIDsPerReservation = 1000000;

}  // namespace kov::appserver
