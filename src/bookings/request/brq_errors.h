#pragma once

// The lines a decision on a booking request could not process, one record
// each, and the summary the caller shows of them.

#include <cstdint>
#include <string>
#include <vector>

namespace kov::bookings {

struct BrqErrorInfo {
  int32_t brq_id = 0;
  int32_t bkg_id = 0;
  std::string job_descr;
  std::string resource_descr;
  std::string error_message;
};
using BrqErrorsInfo = std::vector<BrqErrorInfo>;
using TIntList = std::vector<int32_t>;

// One line per error: "<message> on booking for <resource> on job <job>"
// and CR LF.
std::string getBrqErrorsSummaryMessage(const BrqErrorsInfo& errors);

// The warnings of a decision that processed some lines or none.
inline constexpr const char* kBrqNoLinePermitted =
    "You do not have permission to perform this action on this request";
inline constexpr const char* kBrqSomeLinesPermitted =
    "You do not have permission to perform this action on all of the request lines. The lines "
    "you can modify will be moved to a duplicate request.";

}  // namespace kov::bookings
