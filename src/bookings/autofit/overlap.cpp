#include "bookings/autofit/overlap.h"

#include <exception>
#include <string>

#include "bookings/diary/diary_model.h"
#include "core/text/string_utils.h"
#include "database/code_values.h"
#include "database/session.h"
#include "gateway/text_numbers.h"

namespace kov::bookings {

CBkgOverlapHitTest GetHitTest(core::TDateTime s, core::TDateTime e, core::TDateTime a,
                              core::TDateTime b) {
  if (!(e > a && b > s)) return COHT_not_overlap;
  if (s >= a && b >= e) return COHT_cover;
  if (s >= a) return COHT_left;
  if (b >= e) return COHT_right;
  return COHT_inside;
}

core::TDateTime CutStartWithoutPreviousWork(core::TDateTime highStart) {
  return static_cast<core::TDateTime>(WholeDay(highStart - 1));
}

core::TDateTime CutEndWithoutNextWork(core::TDateTime highEnd) {
  return static_cast<core::TDateTime>(WholeDay(highEnd) + 1);
}

double CalcLeftBookingTime(double origTime, double leftAmount, double rightAmount) {
  if (leftAmount > 0 && rightAmount > 0 && leftAmount + rightAmount > 0)
    return origTime / ((leftAmount + rightAmount) * 60) * (leftAmount * 60);
  return origTime / 2;
}

int32_t getFitWholeDayThreshold(database::TQ3Database& session) {
  try {
    int32_t value = 100;
    const std::string text(core::Trim(database::GetCodeValue(session, "AFT", "THRESHOLD", "100")));
    return gateway::TryTextToInt32(text, value) ? value : 100;
  } catch (const std::exception&) {
    return 100;
  }
}

}  // namespace kov::bookings
