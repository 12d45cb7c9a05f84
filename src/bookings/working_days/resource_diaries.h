#pragma once

// The working days of resources from the server's diary tables: a
// resource's diary group for a date (RSD, the group whose period holds the
// date), that group's day (DGD: start and end of work, working minutes)
// and the day kind's emergency minutes (DDY); and a resource's working
// minutes between two instants, from the session's diary cache. This is the reader the
// booking entity uses to turn a start written as "AM", "PM" or "Full Day"
// into times; RegisterResourceDiaries installs it at start-up.

#include <cstdint>
#include <string>

#include "core/time/date_time.h"
#include "domain/module/working_days.h"
#include "entity/contract/entity_errors.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

// The diaries hold no working day of the resource on a date asked for.
class EWorkingDayMissing : public entity::EEntityError {
 public:
  KOV_ERROR_NAME("EWorkingDayMissing")
  using EEntityError::EEntityError;
};

// Not thread-safe: one thread at a time, on the thread of its session
// (a reader is made per request, over that request's session).
class TServerResourceDiarys : public domain::TResourceDiarys {
 public:
  // Reads nothing until asked for a day. resourceTable must be "RES", the
  // table the diary rows name resources of.
  TServerResourceDiarys(database::TQ3Database& session, const std::string& resourceTable);
  // The resource's working day on the day (whole days), read as the user
  // of the session may read the diary rows. EWorkingDayMissing, naming the
  // resource, the date and what is missing, when no diary group holds the
  // resource then or the group has no day row for the date (the rows are
  // generated for a span of dates): a missing day is not a day off.
  domain::TQ3Day getDay(int32_t resId, core::TDateTime day) override;
  // The resource's working minutes from instant d1 to instant d2 by the
  // session's diary cache over the resource's diary-group history (RSD),
  // with the emergency minutes when asked for; 0 when it has no history.
  int32_t totalWorkingTime(int32_t resId, core::TDateTime d1, core::TDateTime d2,
                           bool useEmergency);

 private:
  std::string MissingDayText(int32_t resId, int64_t day);
  database::TQ3Database& session_;
};

// Start-up (idempotent; before the request threads start): installs TServerResourceDiarys as the domain's
// working-day reader.
void RegisterResourceDiaries();

}  // namespace kov::bookings
