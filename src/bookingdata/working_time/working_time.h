#pragma once

// Working-time questions about a resource, answered from its diary: the
// diary day in force on a date, whether a day or a span of a day is worked,
// the working minutes and working days of a range, and the date reached
// after a number of working days. The diary day comes from the resource's
// dated diary-group history (RSD) and the session's diary cache, so dates
// outside the generated day rows are answered from the week patterns; a
// date on which the resource has no diary is a day without work.

#include <cstdint>
#include <map>

#include "bookings/diary/diary_model.h"
#include "core/stream/history_array.h"
#include "core/time/date_time.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::bookings {
class TQ3DiaryCache;
}
namespace kov::domain {
class TResourceDiarys;
}
namespace kov::gateway {
class TGetDbData;
}

namespace kov::bookingdata {

// The diary days of resources for one call: each resource's diary-group
// history is read once, at the first question about it, so a walk over
// many days of several resources reads each history once.
// Not thread-safe: one call on the thread of its session.
class TWorkingTimeDiary {
 public:
  explicit TWorkingTimeDiary(database::TQ3Database& ASession);
  // The gateway's session; raises when the gateway is not connected.
  explicit TWorkingTimeDiary(gateway::TGetDbData& AGateway);
  // The days of a working-day reader instead of the session's diary cache:
  // the booking writer places a booking's start and end by its reader's
  // days (the generated diary days, read as they stand), while the cache
  // keeps the diaries as the session first loaded them. A walk that
  // decides where the writer is to place a booking asks the writer's
  // reader, so both see the same days. The reader outlives this.
  TWorkingTimeDiary(database::TQ3Database& ASession, domain::TResourceDiarys& ADays);

  // The day in force on the calendar day of ADate; the empty day when the
  // resource has no diary then. Over the session's cache the reference
  // stays valid for the session; over a reader, until the next question.
  const bookings::TQ3Day& GetDay(int32_t AResID, core::TDateTime ADate);
  bool IsWorkingDay(int32_t AResID, core::TDateTime ADate, bool AUseEmergencyTime);
  // Whether the resource works between two times of the day (day
  // fractions), emergency time left out.
  bool IsWorkingTime(int32_t AResID, core::TDateTime ADate, core::TDateTime ASTime,
                     core::TDateTime AETime);
  // The same with the times as minutes after midnight.
  bool IsWorkingMinutes(int32_t AResID, core::TDateTime ADate, int32_t AStartMinute,
                        int32_t AEndMinute);
  // Working minutes of the days from AStartDate to AEndDate, both included.
  int64_t WorkingMinutes(int32_t AResID, core::TDateTime AStartDate, core::TDateTime AEndDate);
  int32_t WorkingDays(int32_t AResID, core::TDateTime AStartDate, core::TDateTime AEndDate,
                      bool AUseEmergencyTime);
  // The date of the ADays-th working day from AStart on (AStart counted),
  // its time of day kept; AStart moved on by 7 x ADays days when fewer
  // working days lie within them; AStart itself for ADays of 0 or less.
  core::TDateTime BkgEndDate(core::TDateTime AStart, int32_t ADays, int32_t AResID,
                             bool AUseEmergencyTime);

  database::TQ3Database& Session() const { return session_; }

 private:
  database::TQ3Database& session_;
  bookings::TQ3DiaryCache& cache_;
  // The reader asked instead of the cache, and the day it answered last.
  domain::TResourceDiarys* days_ = nullptr;
  bookings::TQ3Day readDay_;
  std::map<int32_t, core::THistoryArray> histories_;
  // The history last asked for: a walk asks about one resource many times
  // in a row.
  int32_t lastResID_ = 0;
  const core::THistoryArray* last_ = nullptr;
};

// A time of day (a day fraction, 1.0 the next midnight) as minutes after
// midnight, rounded to the nearest minute (a half to the even one). A value
// with a date part gives the minute of its own time of day.
int32_t MinuteOfDay(core::TDateTime ATime);

// The gateway's working-time questions, each over a diary reader of its
// own. A resource id below 1 is the user's own resource where said.
bookings::TQ3Day GetDay(gateway::TGetDbData& AGateway, int32_t lResID, core::TDateTime lDate);
bool IsWorkingDay(gateway::TGetDbData& AGateway, int32_t lResID, core::TDateTime lDate,
                  bool AUseEmergencyTime);
bool IsWorkingTime(gateway::TGetDbData& AGateway, int32_t lResID, core::TDateTime lDate,
                   core::TDateTime lSTime, core::TDateTime lETime);
// Below 1: the user's own resource. 0 when the start is after the end; the
// sum is held to the 32-bit range.
int32_t GetWorkingTime(gateway::TGetDbData& AGateway, int32_t AResID, core::TDateTime AStartDate,
                       core::TDateTime AEndDate);
// Below 1: the user's own resource.
int32_t GetWorkingDays(gateway::TGetDbData& AGateway, int32_t AResID, core::TDateTime AStartDate,
                       core::TDateTime AEndDate, bool AUseEmergencyTime);
// The resource id is used as given.
core::TDateTime GetBkgEndDate(gateway::TGetDbData& AGateway, core::TDateTime lStart,
                              int32_t lDays, int32_t lResID, bool lUseEmergencyTime);

// Start-up: installs IsWorkingDay and IsWorkingTime as the gateway's
// answers to its working-time questions (gateway/working_time_hooks.h).
void RegisterWorkingTime();

}  // namespace kov::bookingdata
