#pragma once

// The geometry of auto-fit: how a booking lies against the range another
// booking holds, where the booking that gives way is cut when the diary
// names no working time before or after the booking that stays, how a
// split fixed-time booking shares its minutes, and the whole-day threshold
// (code AFT/THRESHOLD) below which part-day cuts fall on the staying
// booking's own times.

#include <cstdint>
#include <string>

#include "core/time/date_time.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

// How a booking [s, e] lies against a range [A, B].
enum CBkgOverlapHitTest {
  COHT_not_overlap = 0,  // not (e > A and B > s)
  COHT_left = 1,         // starts inside the range and ends after it
  COHT_right = 2,        // starts before the range and ends inside it
  COHT_inside = 3,       // the range lies inside with room on both sides
  COHT_cover = 4,        // the range covers the whole booking
};

CBkgOverlapHitTest GetHitTest(core::TDateTime s, core::TDateTime e, core::TDateTime a,
                              core::TDateTime b);

// Where the giving-way booking must end when the diary names no working
// time before the staying booking's start: midnight at the start of the
// calendar day before that start.
core::TDateTime CutStartWithoutPreviousWork(core::TDateTime highStart);
// Where it may start again when the diary names no working time after the
// staying booking's end: midnight after that end's day, so that what
// remains of it starts after the staying booking, never inside it.
core::TDateTime CutEndWithoutNextWork(core::TDateTime highEnd);

// The minutes the left part of a split fixed-time booking keeps: its share
// of the diary amounts of the two parts, or half when either is not above
// 0 (an amount of -1 stands for a failed look-up).
double CalcLeftBookingTime(double origTime, double leftAmount, double rightAmount);

// The condition on BKG that selects the bookings of a resource, other than
// the booking itself, whose span meets the open range (from, to): start
// before to and end after from. Written so that the stand-in database's
// index BKG_RES_SPAN (resource, length class, start) answers it with one
// bounded range per length class: a booking shorter than a class's length
// starts less than that length before from, so no range reads the
// resource's whole history. Every value goes bound, so that the text is
// the same for every booking and the server compiles it once.
std::string SpanOverlapCondition(int32_t resId, int32_t bkgId, double from, double to);

// The code value AFT/THRESHOLD as a whole number; 100 when it is missing,
// not a whole number, or the look-up fails.
int32_t getFitWholeDayThreshold(database::TQ3Database& session);

}  // namespace kov::bookings
