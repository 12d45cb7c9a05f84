#pragma once

// Start-up of the booking data access: what it installs into the layers
// below it (the gateway's hooks), each topic through its own registration.

namespace kov::bookingdata {

// Called once by the portal's start, before the first session logs on.
void RegisterBookingData();

}  // namespace kov::bookingdata
