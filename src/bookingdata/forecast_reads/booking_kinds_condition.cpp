// The kinds of booking a forecast read shows.

#include "bookingdata/forecast_reads/booking_kinds_condition.h"

#include <vector>

namespace kov::bookingdata {

// Each asked-for kind adds one bracketed term, and the terms are joined by OR without outer
// brackets, so a caller that adds AND must bracket the result. ShowBrq with ShowGhost gives
// "(BKG_STATUS = 'R') OR (BKG_GHOST = 'G')".
std::string ForecastBookingKindsCondition(gateway::TGetDbData&,
                                          const gateway::RBkgVisibility& ABkgVisibility) {
  std::vector<std::string> kinds;
  if (ABkgVisibility.ShowBkg) kinds.emplace_back("(BKG_STATUS = 'P' AND BKG_GHOST = 'C')");
  if (ABkgVisibility.ShowBrq) kinds.emplace_back("(BKG_STATUS = 'R')");
  if (ABkgVisibility.ShowGhost) kinds.emplace_back("(BKG_GHOST = 'G')");
  if (ABkgVisibility.ShowTimesheet) kinds.emplace_back("(BKG_STATUS = 'T')");
  // Without this an empty text would come back, which is no valid condition.
  if (kinds.empty()) return "(1 = 0)";
  std::string text;
  for (const std::string& kind : kinds) text += (text.empty() ? "" : " OR ") + kind;
  return text;
}

}  // namespace kov::bookingdata
