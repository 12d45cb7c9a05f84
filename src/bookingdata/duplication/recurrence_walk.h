#pragma once

// The dates of a booking's recurring copies, one step at a time: each step
// places the series date on the pattern, hands it to the writer and moves
// on to the next period. The options must have passed
// ValidateDuplicationOptions (booking_duplication.h).
// Not thread-safe: one walk per run.

#include <cstdint>
#include <functional>

#include "core/time/date_time.h"

namespace kov::gateway {
class TKovBookingDuplicationOptions;
}

namespace kov::bookingdata {

class TRecurrenceWalk {
 public:
  explicit TRecurrenceWalk(const gateway::TKovBookingDuplicationOptions& AOptions);

  // One step; false when the writer ended the run.
  bool Step(const std::function<bool(core::TDateTime)>& AWrite);
  // The series date after the last step.
  core::TDateTime Current() const { return s_; }

 private:
  void NextPeriod(int32_t k);
  void ToWeekday(int32_t ACode);
  void PlaceByDayPattern();
  void PlaceOnWeekdayCode(int32_t ACode);
  bool WeeklyStep(const std::function<bool(core::TDateTime)>& AWrite);

  const gateway::TKovBookingDuplicationOptions& options_;
  core::TDateTime s_ = 0;  // the series date S
  core::TDateTime p_ = 0;  // the previous occurrence P
  int32_t d_ = 0;          // the target day of the month D
  int32_t n_ = -1;         // the n-th of the day pattern; -1 for the last
  size_t weekIndex_ = 0;
  bool first_ = true;
};

}  // namespace kov::bookingdata
