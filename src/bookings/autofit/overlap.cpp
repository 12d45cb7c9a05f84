#include "bookings/autofit/overlap.h"

#include <exception>
#include <string>

#include "bookings/diary/diary_model.h"
#include "core/text/string_utils.h"
#include "database/code_values.h"
#include "database/session.h"
#include "gateway/text_numbers.h"
#include "sql/expressions/invariant_text.h"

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

namespace {

// The length class of a booking: class k holds the bookings whose length L
// (in minutes, either sign) has 16^k <= L + 1 < 16^(k+1), so that a booking
// of class k is shorter than 16^(k+1) minutes (16 minutes, 256 minutes,
// 2.8 days, 45.5 days, 2 years); the classes from kLengthClasses on are
// read without a lower bound (bookings longer than 2 years). The text is
// the expression of the index BKG_RES_SPAN of the demonstration schema
// (appserver/demo/schema.sql), written the same way: SQLite uses an index
// on an expression only for that expression. No CASE: the SQL generator
// rewrites every CASE, which costs more than the query.
constexpr int kLengthClasses = 5;
constexpr const char* kLengthClass = "CAST(log2(abs(BKG_END - BKG_START) * 1440 + 1) / 4 AS INTEGER)";

std::string DateParam(double value) { return "_PRM(" + sql::InvariantFloatText(value) + ",f)"; }
std::string IdParam(int32_t value) { return "_PRM(" + std::to_string(value) + ",i)"; }

}  // namespace

std::string SpanOverlapCondition(int32_t resId, int32_t bkgId, double from, double to) {
  const std::string res = "(BKG_RES_ID = " + IdParam(resId) + " AND " + kLengthClass;
  const std::string before = " AND BKG_START < " + DateParam(to) + ")";
  std::string classes;
  double minutes = 16;
  for (int k = 0; k < kLengthClasses; ++k, minutes *= 16)
    classes += res + " = " + std::to_string(k) + " AND BKG_START > " +
               DateParam(from - minutes / 1440) + before + " OR ";
  classes += res + " >= " + std::to_string(kLengthClasses) + before;
  return "BKG_ID <> " + IdParam(bkgId) + " AND BKG_END > " + DateParam(from) + " AND (" +
         classes + ")";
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
