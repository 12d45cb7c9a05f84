#pragma once

// Installs the maximum-loading calculator for the gateway's loading checks
// (the booking dialog's and the planner's), which live below the booking
// logic and reach it through the gateway's hook. The booking row writer,
// the other half of that hook, is the booking data access's to install.

namespace kov::bookings {

// Start-up only, on the start-up thread before the first request: sets the
// calculator and keeps whatever row writer is already installed.
void RegisterMaxLoadingCalc();

}  // namespace kov::bookings
