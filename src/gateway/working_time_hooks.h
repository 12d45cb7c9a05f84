#pragma once

// The working-time questions other code asks of the gateway through
// IGetDBData (whether a resource works on a day, or between two times of
// a day). They are answered from the resources' diaries by the booking
// data access, a layer above this one, which installs them at start-up;
// the gateway only calls them.
// Thread safety: installed on the start-up thread (or by a test, which puts
// back what it replaced) before any question is asked; read afterwards.

#include <cstdint>
#include <functional>

#include "core/time/date_time.h"
#include "platform/exception.h"

namespace kov::gateway {

class TGetDbData;

struct TWorkingTimeHooks {
  std::function<bool(TGetDbData& AGateway, int32_t AResID, core::TDateTime ADate,
                     bool AUseEmergencyTime)>
      IsWorkingDay;
  // The times are times of day (day fractions).
  std::function<bool(TGetDbData& AGateway, int32_t AResID, core::TDateTime ADate,
                     core::TDateTime ASTime, core::TDateTime AETime)>
      IsWorkingTime;
};

// The booking data access is not part of the program (or has not installed
// both answers yet).
class EWorkingTimeMissing : public kov::Exception {
 public:
  KOV_ERROR_NAME("EWorkingTimeMissing")
  EWorkingTimeMissing()
      : kov::Exception("No answer to the working-time questions is installed") {}
};

// Start-up only (and tests): installs the hooks; answers the ones replaced.
TWorkingTimeHooks SetWorkingTimeHooks(TWorkingTimeHooks AHooks);
// The installed hooks; EWorkingTimeMissing unless both are set.
const TWorkingTimeHooks& RequireWorkingTimeHooks();

}  // namespace kov::gateway
