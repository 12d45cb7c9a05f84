#pragma once

// The dates of a booking's recurring copies, one step at a time: each step
// places the series date on the pattern, hands it to the writer and moves
// on to the next period. The options must have passed
// ValidateDuplicationOptions (booking_duplication.h).
// Not thread-safe: one walk per run.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/time/date_time.h"

namespace kov::gateway {
class TKovBookingDuplicationOptions;
}

namespace kov::bookingdata {

// The weekday codes (0 Sunday to 6 Saturday) in the order a week is walked,
// Monday first and Sunday last, each once: the dialog's weekdays are a set
// of choices, and a list out of that order would step past the week's
// earlier days into the next period.
std::vector<int32_t> WeekdaysInWeekOrder(const std::vector<int32_t>& ACodes);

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
  const std::vector<int32_t> weekDays_;  // WeekdaysInWeekOrder of the options'
  core::TDateTime s_ = 0;  // the series date S
  core::TDateTime p_ = 0;  // the previous occurrence P
  int32_t d_ = 0;          // the target day of the month D
  int32_t n_ = -1;         // the n-th of the day pattern; -1 for the last
  size_t weekIndex_ = 0;
  bool first_ = true;
};

// The whole series one step at a time: the options' number of occurrences
// (steps), or steps up to the end date (tested after each step; the first
// step is always taken). A run's writer and its look-ahead each walk one.
class TSeriesWalk {
 public:
  explicit TSeriesWalk(const gateway::TKovBookingDuplicationOptions& AOptions);

  // One step; false when the series was already done or the writer ended
  // it in this step.
  bool Step(const std::function<bool(core::TDateTime)>& AWrite);
  bool Done() const { return done_; }
  // Whether the writer ended the series before its end.
  bool EndedByWriter() const { return endedByWriter_; }

 private:
  TRecurrenceWalk walk_;
  const int32_t occurrences_;  // -1: up to the end date
  const core::TDateTime lastDay_;
  int32_t steps_ = 0;
  bool done_ = false;
  bool endedByWriter_ = false;
};

}  // namespace kov::bookingdata
