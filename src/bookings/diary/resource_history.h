#pragma once

// A resource's dated diary-group history from RSD: one entry (RSD_START,
// RSD_DGP_ID) per row, in start order, each in force up to the next one's
// start. A row that ends (RSD_END) before the next row starts, or the last
// row when it ends, is followed by an entry of group 0 from its end: the
// resource has no diary group then.

#include <cstdint>

#include "core/stream/history_array.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

// Read as the session's user may read RSD rows.
core::THistoryArray ReadDiaryGroupHistory(database::TQ3Database& session, int32_t resId);

}  // namespace kov::bookings
