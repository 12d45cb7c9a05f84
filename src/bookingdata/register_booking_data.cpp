#include "bookingdata/register_booking_data.h"

#include "bookingdata/visibility/booking_visibility.h"

namespace kov::bookingdata {

void RegisterBookingData() {
  RegisterBookingVisibility();
}

}  // namespace kov::bookingdata
