#pragma once

// The one failure the errors of a booking-request step become. The errors
// are the booking logic's records of the lines a decision could not act on.

#include "bookings/request/brq_errors.h"

namespace kov::bookingdata {

using bookings::BrqErrorInfo;
using bookings::BrqErrorsInfo;

// Nothing for no errors; otherwise raises one exception whose message is
// each error message in order, each after one blank.
void CheckBrqErrors(const BrqErrorsInfo& AErrors);

}  // namespace kov::bookingdata
