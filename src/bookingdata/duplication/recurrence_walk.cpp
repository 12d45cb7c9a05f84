/*
 * Walks the dates of a recurring series one at a time and hands each to a callback that decides
 * whether to go on. Weekly mode runs through a sorted weekday list; monthly and yearly modes jump
 * with NextPeriod and, where a day pattern applies, search for the matching day again. The
 * searches share s_, the current date, and p_, the lower bound: the start date at first, then the
 * last date placed by a pattern. The series wrapper adds the end by count or by date. Options must
 * be validated beforehand, because several loops run until a date matches.
 */
#include "bookingdata/duplication/recurrence_walk.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bookingdata/duplication/booking_duplication.h"
#include "core/time/calendar_dates.h"
#include "gateway/records/booking_data.h"

namespace kov::bookingdata {

namespace {

using core::TDateTime;

int32_t DayOfMonth(TDateTime ADate) { return core::DecodeDateTime(ADate).day; }
int32_t MonthOf(TDateTime ADate) { return core::DecodeDateTime(ADate).month; }
int32_t YearOf(TDateTime ADate) { return core::DecodeDateTime(ADate).year; }

TDateTime FirstOfMonth(TDateTime ADate) {
  const core::DateParts p = core::DecodeDateTime(ADate);
  return core::EncodeDate(p.year, p.month, 1);
}

// Asks for the 31st and relies on SafeEncodeDate to bring it back to the last real day of a
// shorter month.
TDateTime LastOfMonth(TDateTime ADate) {
  const core::DateParts p = core::DecodeDateTime(ADate);
  return core::SafeEncodeDate(p.year, p.month, 31);
}

int32_t MonthLength(TDateTime ADate) { return DayOfMonth(LastOfMonth(ADate)); }

// DayOfWeek counts from Sunday = 1 to Saturday = 7, while the options' weekday codes start at
// Sunday = 0; hence the + 1 and - 1 conversions further down.
bool IsSaturdayOrSunday(TDateTime ADate) {
  const int32_t dow = core::DayOfWeek(ADate);
  return dow == 1 || dow == 7;
}

// "last" is -1; validation has refused every other word.
int32_t FrequencyNumber(const std::string& AFrequency) {
  return DuplicationNumber(AFrequency).value_or(-1);
}

// Sunday (code 0) ends the week.
int32_t WeekPosition(int32_t ACode) { return ACode == 0 ? 7 : ACode; }

}  // namespace

// Sorting puts equal codes side by side so that unique can drop them: 0, 3, 1, 3 becomes 1, 3, 0.
std::vector<int32_t> WeekdaysInWeekOrder(const std::vector<int32_t>& ACodes) {
  std::vector<int32_t> codes = ACodes;
  std::sort(codes.begin(), codes.end(),
            [](int32_t a, int32_t b) { return WeekPosition(a) < WeekPosition(b); });
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

TRecurrenceWalk::TRecurrenceWalk(const gateway::TKovBookingDuplicationOptions& AOptions)
    : options_(AOptions),
      weekDays_(WeekdaysInWeekOrder(AOptions.WeekDays())),
      s_(core::DateOf(AOptions.StartOfFirstBooking())),
      p_(s_),
      n_(FrequencyNumber(AOptions.Frequency())) {}

// Moves forward only, and stays put when the day already matches. A code outside 0 to 6 would loop
// forever.
void TRecurrenceWalk::ToWeekday(int32_t ACode) {
  while (core::DayOfWeek(s_) != ACode + 1) s_ += 1;
}

void TRecurrenceWalk::NextPeriod(int32_t k) {
  if (options_.DuplicationMode() == gateway::bdWeekly) {
    // Expects s_ on the last listed weekday. With interval 2 and Monday and Wednesday listed,
    // Wednesday + 8 is a Thursday, and the next Monday is 12 days after the start, in the second
    // week on.
    s_ += (options_.BkgInterval() - 1) * 7 + 1;
    ToWeekday(weekDays_.front());
    return;
  }
  // Weekly mode ignores k; here it counts months, or years taken as 12 months each.
  const int32_t months = options_.DuplicationMode() == gateway::bdYearly ? k * 12 : k;
  s_ = core::GetDateafterNoMonths(s_, months);
  // Month arithmetic clips the 31st to a shorter month; the series comes
  // back to its day where the month is long enough.
  while (DayOfMonth(s_) < d_ && DayOfMonth(s_) < MonthLength(s_)) s_ += 1;
}

void TRecurrenceWalk::PlaceOnWeekdayCode(int32_t ACode) {
  const int32_t w = ACode + 1;
  // Example for the second Monday (w = 2) when the 1st is a Wednesday (4): 4 > 2 moves to the 8th,
  // 2 - 4 goes back to the 6th, and one more week gives the 13th.
  auto place = [&] {
    if (n_ == -1) {
      s_ = LastOfMonth(s_);
      if (core::DayOfWeek(s_) < w) s_ -= 7;
    } else {
      s_ = FirstOfMonth(s_);
      if (core::DayOfWeek(s_) > w) s_ += 7;
    }
    s_ += w - core::DayOfWeek(s_);
    if (n_ != -1) s_ += (n_ - 1) * 7;
  };
  place();
  // A date before p_ is given up for the next period's; one equal to p_ is kept.
  while (p_ > s_) {
    NextPeriod(1);
    place();
  }
}

void TRecurrenceWalk::PlaceByDayPattern() {
  const std::string& code = options_.DayCode();
  const bool yearly = options_.DuplicationMode() == gateway::bdYearly;
  if (code.size() == 1 && code[0] >= '0' && code[0] <= '6') {
    PlaceOnWeekdayCode(code[0] - '0');
  } else if (code == gateway::DUP_DAY) {
    auto place = [&] { s_ = n_ == -1 ? LastOfMonth(s_) : FirstOfMonth(s_) + (n_ - 1); };
    place();
    while (p_ > s_) {
      NextPeriod(1);
      place();
    }
  } else if ((code == gateway::DUP_WEEKDAY || code == gateway::DUP_WEEKEND_DAY) && n_ == -1) {
    const bool wantWeekend = code == gateway::DUP_WEEKEND_DAY;
    s_ = LastOfMonth(s_);
    while (IsSaturdayOrSunday(s_) != wantWeekend) {
      // Walking back past p_ means this month has no match left, so the search restarts from the
      // end of the next period's month.
      s_ -= 1;
      if (s_ < p_) {
        NextPeriod(1);
        s_ = LastOfMonth(s_);
      }
    }
  } else if (code == gateway::DUP_WEEKDAY) {
    s_ = FirstOfMonth(s_);
    int32_t count = IsSaturdayOrSunday(s_) ? 0 : 1;
    while (count != n_ || p_ > s_) {
      s_ += 1;
      if (!IsSaturdayOrSunday(s_)) ++count;
      // With n_ = 2, a start on the 15th and a month whose 1st is a Wednesday, the count reaches 3
      // on the 3rd, still in the start's month, and the search restarts a period later.
      const bool samePeriod = yearly ? YearOf(s_) == YearOf(p_)
                                     : YearOf(s_) == YearOf(p_) && MonthOf(s_) == MonthOf(p_);
      // A first date after the month's n-th weekday: the series starts in
      // the next period.
      if (first_ && count > n_ && samePeriod) {
        NextPeriod(1);
        s_ = FirstOfMonth(s_);
        count = IsSaturdayOrSunday(s_) ? 0 : 1;
      }
    }
  } else if (code == gateway::DUP_WEEKEND_DAY) {
    s_ = FirstOfMonth(s_);
    int32_t count = IsSaturdayOrSunday(s_) ? 1 : 0;
    while (p_ > s_ || !IsSaturdayOrSunday(s_)) {
      s_ += 1;
      if (MonthOf(s_) > MonthOf(p_)) count = 0;
      if (IsSaturdayOrSunday(s_)) ++count;
    }
    while (count < n_) {
      s_ += 1;
      if (IsSaturdayOrSunday(s_)) ++count;
    }
  }
  // The date just placed becomes the lower bound of the next search.
  p_ = s_;
}

bool TRecurrenceWalk::WeeklyStep(const std::function<bool(TDateTime)>& AWrite) {
  const std::vector<int32_t>& days = weekDays_;
  if (first_) {
    // The first weekday of the list that is not earlier in the week than
    // the first date (Sunday ends the week).
    const int32_t startCode = core::DayOfWeek(s_) - 1;
    // With 1, 3, 0 listed and a Thursday start (4), Monday and Wednesday are skipped and Sunday is
    // chosen. Without Sunday the index runs off the list and wraps to Monday, which ToWeekday
    // finds in the following week.
    weekIndex_ = 0;
    while (weekIndex_ < days.size() && days[weekIndex_] != 0 &&
           (startCode == 0 || days[weekIndex_] < startCode))
      ++weekIndex_;
    if (weekIndex_ == days.size()) weekIndex_ = 0;
  }
  ToWeekday(days[weekIndex_]);
  const bool going = AWrite(s_);
  first_ = false;
  if (!going) return false;
  // Within the list the date stays where it is and the next call moves it on; only the end of the
  // list jumps by the interval.
  if (++weekIndex_ == days.size()) {
    weekIndex_ = 0;
    NextPeriod(options_.BkgInterval());
  }
  return true;
}

// Returns false only when the callback refused the date, and then without advancing.
bool TRecurrenceWalk::Step(const std::function<bool(TDateTime)>& AWrite) {
  // What follows the first write places later occurrences.
  auto writeAt = [&](TDateTime ADate) {
    const bool going = AWrite(ADate);
    first_ = false;
    return going;
  };
  bool more = true;
  switch (options_.DuplicationMode()) {
    case gateway::bdWeekly:
      more = WeeklyStep(AWrite);
      break;
    case gateway::bdMonthly:
      if (!options_.Frequency().empty()) {
        if (first_) {
          // Must be set before the placement, whose NextPeriod calls read d_.
          d_ = DayOfMonth(s_);
          PlaceByDayPattern();
        }
        if (!writeAt(s_)) return false;
        NextPeriod(options_.BkgInterval());
        PlaceByDayPattern();
      } else {
        if (first_) {
          // The first date offered is the start date itself; the day code only sets the day
          // NextPeriod climbs to in later months.
          d_ = DuplicationNumber(options_.DayCode()).value_or(1);
        }
        if (!writeAt(s_)) return false;
        NextPeriod(options_.BkgInterval());
      }
      break;
    case gateway::bdYearly:
      if (options_.DateOption() == 3) {
        if (first_) {
          if (options_.MonthCode() != -1) {
            s_ = FirstOfMonth(s_);
            // A start in May with month 3 begins in March of the next year, with month 9 in
            // September of the same year.
            const int32_t year = YearOf(s_) + (options_.MonthCode() < MonthOf(s_) ? 1 : 0);
            s_ = core::EncodeDate(year, options_.MonthCode(), 1);
          }
          PlaceByDayPattern();
        }
        if (!writeAt(s_)) return false;
        // This option moves one year at a time and does not use BkgInterval.
        NextPeriod(1);
        PlaceByDayPattern();
      } else {
        // A first date of 29 February comes back to the 29th in leap years.
        if (first_) d_ = DayOfMonth(s_);
        if (!writeAt(s_)) return false;
        NextPeriod(options_.BkgInterval());
      }
      break;
  }
  return more;
}

TSeriesWalk::TSeriesWalk(const gateway::TKovBookingDuplicationOptions& AOptions)
    : walk_(AOptions),
      occurrences_(AOptions.EndAfterOccurrences()),
      lastDay_(core::DateOf(AOptions.EndDate())) {}

// Returns true for the last accepted date too; the call after it returns false without reaching
// the callback. endedByWriter_ tells a refusal by the callback from a series that ran out.
bool TSeriesWalk::Step(const std::function<bool(TDateTime)>& AWrite) {
  if (done_) return false;
  if (!walk_.Step(AWrite)) {
    done_ = true;
    endedByWriter_ = true;
    return false;
  }
  ++steps_;
  // A count of -1 leaves the end to the end date. The test follows the step, so the first date is
  // offered whatever the limits say; monthly and yearly walks already stand on their next date
  // here.
  if (occurrences_ != -1 ? steps_ >= occurrences_ : !(lastDay_ >= walk_.Current())) done_ = true;
  return true;
}

}  // namespace kov::bookingdata
