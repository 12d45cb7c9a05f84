#pragma once

// How heavily a booking request would load its resources: for every
// creation line, the resource's loading on its busiest day if the line were
// confirmed, counting the resource's live bookings (status "P", ghost mark
// "C") and the bookings a ghosted request will delete ("D"), but not the
// bookings a deletion line of the same request removes nor ghost bookings
// ("G"). On a day with working time the figure is the minutes booked that
// day (the line's at its loading, the others' stored splits, SBK) over the
// day's working minutes, in percent; on a day without working time it is
// the plain sum of the loadings.

#include <cstdint>
#include <vector>

#include "bookings/sub_bookings/sub_bookings.h"
#include "core/time/date_time.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

// What the calculation reads of one request line.
struct TConflictLine {
  // The line's stored row, whose days are split; 0 for a line not stored
  // yet, whose days are split from the values below.
  int32_t bkgId = 0;
  bool deleted = false;    // BKG_DELETED 1: a deletion line
  int32_t originalId = 0;  // BKG_BKG_ID
  core::TDateTime start = 0;
  core::TDateTime end = 0;
  double time = 0;     // BKG_TIME, minutes
  double loading = 0;  // BKG_LOADING, percent
  int32_t resId = 0;
  int32_t jobId = 0;
  bool nonWork = false;   // BKG_NON_WORK
  bool nonDiary = false;  // BKG_NON_DIARY
};

struct TRequestConflicts {
  // Per line, in the order given: whole percent; 0 for a line that takes no
  // part (a deletion line, no dates, an end before its start, no time, no
  // resource or no job).
  std::vector<double> maxAllocation;
  // The highest over the lines.
  double requestMax = 0;
};

// Reads as the session's user may. One query of the resource's bookings
// and one of their splits per line that takes part.
TRequestConflicts calcConflict(database::TQ3Database& session,
                               const std::vector<TConflictLine>& lines);

// The minutes of the first entry on the day (whole days); 0 without one.
int32_t getTimeForDay(const ArrayOfSbkInfo& subBookings, core::TDateTime day);

// The allocation threshold in percent: the code value ALC/THRESHOLD, 100
// without it and for a value that is not a whole number.
int32_t ReadAllocThreshold(database::TQ3Database& session);

}  // namespace kov::bookings
