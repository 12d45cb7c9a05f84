#pragma once

// Dates of the booking tests written as text: "2027-01-11 15:00" or
// "2027-01-11".

#include <string>

#include "core/time/date_time.h"
#include "platform/exception.h"

namespace kov::bookings::demo_dates {

inline core::TDateTime At(const std::string& text) {
  core::TDateTime value = 0;
  if (!core::TryTextToDateTime(text, value)) throw Exception("Not a date: " + text);
  return value;
}

}  // namespace kov::bookings::demo_dates
