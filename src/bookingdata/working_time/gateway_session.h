#pragma once

// The database session behind a data gateway, for the booking data access's
// operations that work on it directly: the booking reads' one helper.

#include "bookingdata/read_support/booking_query.h"

namespace kov::bookingdata {

using read_support::RequireSession;

}  // namespace kov::bookingdata
