/*
 * Joins the messages of a request step's errors into one exception: "A" and "B" become " A B".
 */
#include "bookingdata/request_actions/brq_errors.h"

#include "platform/exception.h"

namespace kov::bookingdata {

void CheckBrqErrors(const BrqErrorsInfo& AErrors) {
  if (AErrors.empty()) return;
  std::string message;
  for (const BrqErrorInfo& error : AErrors) {
    message += ' ';
    message += error.error_message;
  }
  throw Exception(message);
}

}  // namespace kov::bookingdata
