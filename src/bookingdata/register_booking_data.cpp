#include "bookingdata/register_booking_data.h"

#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/visibility/booking_visibility.h"

namespace kov::bookingdata {

void RegisterBookingData() {
  RegisterBookingVisibility();
  RegisterBookingSaving();
}

}  // namespace kov::bookingdata
