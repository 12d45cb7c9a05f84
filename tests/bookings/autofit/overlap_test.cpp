// How a booking lies against another's range, where a cut falls when the
// diary names no working time around the staying booking, and how a split
// fixed-time booking shares its minutes.

#include <gtest/gtest.h>

#include "bookings/autofit/overlap.h"
#include "core/time/date_time.h"
#include "demo_dates.h"

namespace kov::bookings::overlap_test {

using demo_dates::At;

TEST(AutoFitOverlap, HitTests) {
  struct Case {
    const char* what;
    const char *s, *e, *a, *b;
    CBkgOverlapHitTest hit;
  };
  const Case cases[] = {
      {"the range equals the booking", "2027-01-11 09:00", "2027-01-11 17:00", "2027-01-11 09:00",
       "2027-01-11 17:00", COHT_cover},
      {"touching ends", "2027-01-11 09:00", "2027-01-11 12:00", "2027-01-11 12:00",
       "2027-01-11 17:00", COHT_not_overlap},
      {"starts inside, ends after", "2027-01-11 10:00", "2027-01-12 17:00", "2027-01-11 09:00",
       "2027-01-11 17:00", COHT_left},
      {"starts before, ends inside", "2027-01-10 10:00", "2027-01-11 12:00", "2027-01-11 09:00",
       "2027-01-11 17:00", COHT_right},
      {"room on both sides", "2027-01-11 09:00", "2027-01-15 17:00", "2027-01-13 09:00",
       "2027-01-13 17:00", COHT_inside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GetHitTest(At(c.s), At(c.e), At(c.a), At(c.b)), c.hit);
  }
}

TEST(AutoFitOverlap, CutsWithoutWorkingTimeAroundTheStayingBooking) {
  // A Monday-to-Friday booking against Wednesday 09:00 to 17:00: the left
  // part must end by Tuesday's midnight, the rest may start from
  // Thursday's, which lies after the staying booking's end, so the two no
  // longer overlap.
  const core::TDateTime hs = At("2027-01-13 09:00"), he = At("2027-01-13 17:00");
  EXPECT_EQ(CutStartWithoutPreviousWork(hs), At("2027-01-12"));
  EXPECT_EQ(CutEndWithoutNextWork(he), At("2027-01-14"));
  EXPECT_EQ(GetHitTest(At("2027-01-11 09:00"), CutStartWithoutPreviousWork(hs), hs, he),
            COHT_not_overlap);
  EXPECT_EQ(GetHitTest(CutEndWithoutNextWork(he), At("2027-01-15 17:00"), hs, he),
            COHT_not_overlap);
}

TEST(AutoFitOverlap, ASplitFixedTimeBookingSharesItsMinutes) {
  struct Case {
    double time, left, right, expected;
  };
  const Case cases[] = {{600, 3, 1, 450}, {600, 0, 1, 300}, {600, -1, 5, 300}, {7, 1, 1, 3.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CalcLeftBookingTime(c.time, c.left, c.right), c.expected);
}

}  // namespace kov::bookings::overlap_test
