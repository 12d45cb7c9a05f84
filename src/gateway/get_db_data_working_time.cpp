// The gateway's working-time answers, asked through IGetDBData and answered
// by the hooks the booking data access installs.

#include <utility>

#include "gateway/get_db_data.h"
#include "gateway/working_time_hooks.h"
#include "platform/hook_slot.h"

namespace kov::gateway {

// The two hooks are passed as one set; a set lacking either one makes both questions below throw.
TWorkingTimeHooks SetWorkingTimeHooks(TWorkingTimeHooks AHooks) {
  return platform::ReplaceHook(std::move(AHooks));
}

const TWorkingTimeHooks& RequireWorkingTimeHooks() {
  const TWorkingTimeHooks& hooks = platform::HookSlot<TWorkingTimeHooks>();
  // Each question needs just one hook, yet both are checked, so a half-filled set fails at the
  // first question asked.
  if (!hooks.IsWorkingDay || !hooks.IsWorkingTime) throw EWorkingTimeMissing();
  return hooks;
}

bool TGetDbData::IsWorkingDay(int32_t lResID, core::TDateTime lDate, bool AUseEmergencyTime) {
  // The hooks are fetched anew on each call, and the gateway passes itself along.
  return RequireWorkingTimeHooks().IsWorkingDay(*this, lResID, lDate, AUseEmergencyTime);
}

bool TGetDbData::IsWorkingTime(int32_t lResID, core::TDateTime lDate, core::TDateTime lSTime,
                               core::TDateTime lETime) {
  return RequireWorkingTimeHooks().IsWorkingTime(*this, lResID, lDate, lSTime, lETime);
}

}  // namespace kov::gateway
