/*
 * Joins the errors of a request decision into one text, in the order given; no errors give an
 * empty string.
 */
#include "bookings/request/brq_errors.h"

namespace kov::bookings {

std::string getBrqErrorsSummaryMessage(const BrqErrorsInfo& errors) {
  std::string summary;
  for (const BrqErrorInfo& error : errors)
    summary += error.error_message + " on booking for " + error.resource_descr + " on job " +
               error.job_descr + "\r\n";
  return summary;
}

}  // namespace kov::bookings
