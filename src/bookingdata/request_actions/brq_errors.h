#pragma once

// The errors a booking-request step reports for the lines it could not act
// on, and the one failure they become.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::bookingdata {

struct BrqErrorInfo {
  int32_t brq_id = 0;
  int32_t bkg_id = 0;
  std::string job_descr;
  std::string resource_descr;
  std::string error_message;
};
using BrqErrorsInfo = std::vector<BrqErrorInfo>;

// Nothing for no errors; otherwise raises one exception whose message is
// each error message in order, each after one blank.
void CheckBrqErrors(const BrqErrorsInfo& AErrors);

}  // namespace kov::bookingdata
