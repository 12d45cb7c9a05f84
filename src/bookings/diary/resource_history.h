#pragma once

// A resource's dated histories: the diary group from RSD and the charge
// band from RCB. One entry (start, linked id) per row, in start order, each
// in force up to the next one's start. A row that ends before the next row
// starts, or the last row when it ends, is followed by an entry of id 0
// from its end: the resource has no diary group (or band) then. A row that
// ends where or before it starts is left out: it holds no day.

#include <cstdint>

#include "core/stream/history_array.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

// Read as the session's user may read the rows.
core::THistoryArray ReadDiaryGroupHistory(database::TQ3Database& session, int32_t resId);
core::THistoryArray ReadChargeBandHistory(database::TQ3Database& session, int32_t resId);

}  // namespace kov::bookings
