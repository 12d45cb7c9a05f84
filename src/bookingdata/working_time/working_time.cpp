// The working-time walks over a resource's diary days.

#include "bookingdata/working_time/working_time.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "bookingdata/read_support/booking_query.h"
#include "bookings/diary/diary_cache.h"
#include "bookings/diary/resource_history.h"
#include "core/time/calendar_dates.h"
#include "database/session.h"
#include "domain/module/working_days.h"
#include "gateway/get_db_data.h"
#include "gateway/working_time_hooks.h"

namespace kov::bookingdata {

namespace {

// A resource id below 1 stands for the user's own resource.
int32_t OwnResourceWhenNone(gateway::TGetDbData& AGateway, int32_t AResID) {
  // Only GetWorkingTime and GetWorkingDays go through this; the other free functions below pass
  // the id on unchanged, so 0 or -1 is looked up there as it stands.
  return AResID < 1 ? AGateway.GetResID() : AResID;
}

}  // namespace

int32_t MinuteOfDay(core::TDateTime ATime) {
  double fraction = ATime;
  // Exactly 1.0 is let through, so a window ending at midnight gives 1440 and not 0. A value with
  // a date part loses its whole days first: 45000.75 becomes 0.75, which is minute 1080 (18:00).
  if (fraction < 0 || fraction > 1) fraction -= std::floor(fraction);
  // nearbyint rounds a half to the even neighbour in the default mode.
  return static_cast<int32_t>(std::nearbyint(fraction * 1440.0));
}

TWorkingTimeDiary::TWorkingTimeDiary(database::TQ3Database& ASession)
    : session_(ASession), cache_(bookings::SessionDiaryCache(ASession)) {}

TWorkingTimeDiary::TWorkingTimeDiary(gateway::TGetDbData& AGateway)
    : TWorkingTimeDiary(read_support::RequireSession(AGateway)) {}

// The session's cache is still bound here, but while days_ is set GetDay returns before it touches
// the cache or the histories.
TWorkingTimeDiary::TWorkingTimeDiary(database::TQ3Database& ASession,
                                     domain::TResourceDiarys& ADays)
    : TWorkingTimeDiary(ASession) {
  days_ = &ADays;
}

const bookings::TQ3Day& TWorkingTimeDiary::GetDay(int32_t AResID, core::TDateTime ADate) {
  if (days_ != nullptr) {
    // The assignment below fills only the domain base part of readDay_, so starting from a fresh
    // object leaves the derived part at its defaults for each answer.
    readDay_ = bookings::TQ3Day();
    static_cast<domain::TQ3Day&>(readDay_) = days_->getDay(AResID, core::DateOf(ADate));
    return readDay_;
  }
  // The null test matters for the first question: lastResID_ starts at 0, so an id of 0 would
  // otherwise match with no history behind it.
  if (last_ == nullptr || lastResID_ != AResID) {
    auto found = histories_.find(AResID);
    if (found == histories_.end())
      found = histories_.emplace(AResID, bookings::ReadDiaryGroupHistory(session_, AResID)).first;
    // Set only once the history is in the map, so a read that throws leaves the previous pair
    // intact. The pointer stays good as more resources are added, because a std::map does not move
    // its elements.
    lastResID_ = AResID;
    last_ = &found->second;
  }
  const bookings::TQ3Day* day = cache_.getDay(core::DateOf(ADate), *last_);
  return day != nullptr ? *day : bookings::NullDay();
}

bool TWorkingTimeDiary::IsWorkingDay(int32_t AResID, core::TDateTime ADate,
                                     bool AUseEmergencyTime) {
  const bookings::TQ3Day& day = GetDay(AResID, ADate);
  if (day.fWorkingTime > 0) return true;
  return AUseEmergencyTime && day.FemergencyTime > 0;
}

bool TWorkingTimeDiary::IsWorkingMinutes(int32_t AResID, core::TDateTime ADate,
                                         int32_t AStartMinute, int32_t AEndMinute) {
  return GetDay(AResID, ADate).calcWorkingTimeBetween(AStartMinute, AEndMinute, false) > 0;
}

bool TWorkingTimeDiary::IsWorkingTime(int32_t AResID, core::TDateTime ADate,
                                      core::TDateTime ASTime, core::TDateTime AETime) {
  return IsWorkingMinutes(AResID, ADate, MinuteOfDay(ASTime), MinuteOfDay(AETime));
}

int64_t TWorkingTimeDiary::WorkingMinutes(int32_t AResID, core::TDateTime AStartDate,
                                          core::TDateTime AEndDate) {
  int64_t sum = 0;
  // Steps are whole days from AStartDate and keep its time of day, which takes part in the
  // comparison: 10.0 to 12.0 adds three days, 10.5 to 12.25 only those at 10.5 and 11.5. A start
  // after the end adds nothing.
  for (core::TDateTime day = AStartDate; day <= AEndDate; day += 1)
    sum += GetDay(AResID, day).fWorkingTime;
  return sum;
}

int32_t TWorkingTimeDiary::WorkingDays(int32_t AResID, core::TDateTime AStartDate,
                                       core::TDateTime AEndDate, bool AUseEmergencyTime) {
  int32_t count = 0;
  for (core::TDateTime day = AStartDate; day <= AEndDate; day += 1)
    if (IsWorkingDay(AResID, day, AUseEmergencyTime)) ++count;
  return count;
}

core::TDateTime TWorkingTimeDiary::BkgEndDate(core::TDateTime AStart, int32_t ADays,
                                              int32_t AResID, bool AUseEmergencyTime) {
  if (ADays <= 0) return AStart;
  // Counted in 64 bits: seven times a huge day count must not wrap round.
  const int64_t maxSteps = 7 * static_cast<int64_t>(ADays);
  int32_t count = 0;
  int64_t steps = 0;
  // The step limit ends the walk for a resource with too little work. With Monday to Friday
  // worked, 3 days from a Friday count Friday, Monday and Tuesday in 5 steps, well under the limit
  // of 21.
  while (count < ADays && steps < maxSteps) {
    const bookings::TQ3Day& day = GetDay(AResID, AStart);
    const int32_t minutes =
        day.fWorkingTime + (AUseEmergencyTime ? day.FemergencyTime : 0);
    if (minutes > 0) ++count;
    // The date moves on only while days are still owed, so the walk stops on the last counted day
    // and not on the day after it.
    if (count < ADays) AStart += 1;
    ++steps;
  }
  return AStart;
}

// Returns a copy, so the caller's day does not hang on the local diary or the session's cache.
bookings::TQ3Day GetDay(gateway::TGetDbData& AGateway, int32_t lResID, core::TDateTime lDate) {
  TWorkingTimeDiary diary(AGateway);
  return diary.GetDay(lResID, lDate);
}

// The diary lives for this one call, so the resource's history is read again each time; a loop
// over many days should keep one TWorkingTimeDiary instead.
bool IsWorkingDay(gateway::TGetDbData& AGateway, int32_t lResID, core::TDateTime lDate,
                  bool AUseEmergencyTime) {
  TWorkingTimeDiary diary(AGateway);
  return diary.IsWorkingDay(lResID, lDate, AUseEmergencyTime);
}

bool IsWorkingTime(gateway::TGetDbData& AGateway, int32_t lResID, core::TDateTime lDate,
                   core::TDateTime lSTime, core::TDateTime lETime) {
  TWorkingTimeDiary diary(AGateway);
  return diary.IsWorkingTime(lResID, lDate, lSTime, lETime);
}

int32_t GetWorkingTime(gateway::TGetDbData& AGateway, int32_t AResID, core::TDateTime AStartDate,
                       core::TDateTime AEndDate) {
  TWorkingTimeDiary diary(AGateway);
  const int64_t sum =
      diary.WorkingMinutes(OwnResourceWhenNone(AGateway, AResID), AStartDate, AEndDate);
  // The 64-bit sum is capped before the cast, so a huge range answers 2147483647 and does not wrap
  // to a negative number.
  return static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

int32_t GetWorkingDays(gateway::TGetDbData& AGateway, int32_t AResID, core::TDateTime AStartDate,
                       core::TDateTime AEndDate, bool AUseEmergencyTime) {
  TWorkingTimeDiary diary(AGateway);
  return diary.WorkingDays(OwnResourceWhenNone(AGateway, AResID), AStartDate, AEndDate,
                           AUseEmergencyTime);
}

core::TDateTime GetBkgEndDate(gateway::TGetDbData& AGateway, core::TDateTime lStart,
                              int32_t lDays, int32_t lResID, bool lUseEmergencyTime) {
  TWorkingTimeDiary diary(AGateway);
  return diary.BkgEndDate(lStart, lDays, lResID, lUseEmergencyTime);
}

void RegisterWorkingTime() {
  gateway::TWorkingTimeHooks hooks;
  hooks.IsWorkingDay = [](gateway::TGetDbData& AGateway, int32_t AResID, core::TDateTime ADate,
                          bool AUseEmergencyTime) {
    return IsWorkingDay(AGateway, AResID, ADate, AUseEmergencyTime);
  };
  hooks.IsWorkingTime = [](gateway::TGetDbData& AGateway, int32_t AResID, core::TDateTime ADate,
                           core::TDateTime ASTime, core::TDateTime AETime) {
    return IsWorkingTime(AGateway, AResID, ADate, ASTime, AETime);
  };
  // The hooks are moved away here, so both must be filled in before this call.
  gateway::SetWorkingTimeHooks(std::move(hooks));
}

}  // namespace kov::bookingdata
