/*
 * Installs the booking hooks by running the visibility, saving and working-time registrations one
 * after the other, in that order.
 */
#include "bookingdata/register_booking_data.h"

#include "bookingdata/saving/booking_saving.h"
#include "bookingdata/visibility/booking_visibility.h"
#include "bookingdata/working_time/working_time.h"

namespace kov::bookingdata {

void RegisterBookingData() {
  RegisterBookingVisibility();
  RegisterBookingSaving();
  RegisterWorkingTime();
}

}  // namespace kov::bookingdata
