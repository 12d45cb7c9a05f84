#pragma once

// The working days of resources from the server's diary tables: a
// resource's diary group for a date (RSD, the group whose period holds the
// date), that group's day (DGD: start and end of work, working minutes)
// and the day kind's emergency minutes (DDY). This is the reader the
// booking entity uses to turn a start written as "AM", "PM" or "Full Day"
// into times; RegisterResourceDiaries installs it at start-up.

#include <cstdint>
#include <string>

#include "core/time/date_time.h"
#include "domain/module/working_days.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::bookings {

// Not thread-safe: one thread at a time, on the thread of its session
// (a reader is made per request, over that request's session).
class TServerResourceDiarys : public domain::TResourceDiarys {
 public:
  // Reads nothing until asked for a day. resourceTable must be "RES", the
  // table the diary rows name resources of.
  TServerResourceDiarys(database::TQ3Database& session, const std::string& resourceTable);
  // The resource's working day on the day (whole days); a blank day when no
  // diary group holds the resource then, or the group has no row for the
  // day. Read as the user of the session may read the diary rows.
  domain::TQ3Day getDay(int32_t resId, core::TDateTime day) override;

 private:
  database::TQ3Database& session_;
};

// Start-up (idempotent; before the request threads start): installs TServerResourceDiarys as the domain's
// working-day reader.
void RegisterResourceDiaries();

}  // namespace kov::bookings
