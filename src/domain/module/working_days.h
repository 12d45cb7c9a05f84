#pragma once

// The working days of resources, as the booking needs them to turn "AM",
// "PM" and "Full Day" into times. The reader itself belongs to the booking
// logic, a layer above this one, which installs its factory at start-up;
// this layer only asks for a reader over the calling thread's session.
//
// Each call of getResDiaries makes a reader of its own over the session of
// the thread that asks, and the caller owns it: no reader outlives the
// request that made it or is shared between sessions, so a reader can never
// use a session that has been freed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/time/date_time.h"
#include "platform/exception.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::domain {

// One working day: the working window (minutes after midnight), the
// working minutes and the emergency minutes. All 0: no working day.
// Not thread-safe: a value.
struct TQ3Day {
  int32_t fStartTime = 0;
  int32_t fEndTime = 0;
  int32_t fWorkingTime = 0;
  int32_t FemergencyTime = 0;
};

// Not thread-safe: one thread at a time, on the thread of its session.
class TResourceDiarys {
 public:
  virtual ~TResourceDiarys() = default;
  // The working day of the resource on the day (whole days); a blank day
  // when the resource has none then.
  virtual TQ3Day getDay(int32_t resId, core::TDateTime day) = 0;
};

// Makes a reader over a session (and the resource table code, "RES").
using TResourceDiarysFactory =
    std::function<std::unique_ptr<TResourceDiarys>(database::TQ3Database& session,
                                                   const std::string& resourceTable)>;

// No working-day reader is installed.
class EResourceDiarysMissing : public kov::Exception {
 public:
  KOV_ERROR_NAME("EResourceDiarysMissing")
  EResourceDiarysMissing() : kov::Exception("No reader of resources' working days is installed") {}
};

// Start-up only (and tests, which restore the one they replaced): installs
// the factory; returns the one it replaces.
TResourceDiarysFactory SetResourceDiarysFactory(TResourceDiarysFactory factory);
// A new reader over the calling thread's session; EResourceDiarysMissing
// when no factory is installed.
std::unique_ptr<TResourceDiarys> getResDiaries();
// A new reader over the session and the resource table; null when no
// factory is installed (the booking logic is not part of the program).
std::unique_ptr<TResourceDiarys> TryGetResDiaries(database::TQ3Database& session,
                                                  const std::string& resourceTable);

}  // namespace kov::domain
