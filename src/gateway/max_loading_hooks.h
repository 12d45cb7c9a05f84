#pragma once

// What the gateway's maximum-loading checks take from the two booking
// layers above it: the booking data access writes an edited booking into
// its row (times and loading from the diaries), and the booking logic's
// calculator evaluates that row. Both live above the gateway, so they
// install themselves here at start-up; the gateway only calls them.
// Thread safety: installed on the start-up thread (or by a test, which puts
// back what it replaced) before any check runs; read afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/exception.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::schema {
class TQ3DataSet;
}

namespace kov::gateway {

class TBookingData;
class TGetDbData;

// One booking's maximum loading over its edited row.
// Not thread-safe: made, asked and freed by one check.
class IKovMaxLoadingCalc {
 public:
  virtual ~IKovMaxLoadingCalc() = default;
  virtual double GetMaxLoading() = 0;
  // "Y" or "N".
  virtual std::string GetIsAutoFittable() = 0;
};

struct TMaxLoadingHooks {
  // Writes the booking's values into the row (in edit mode, not posted),
  // the full-day indicator interpreted by the booking write code, AIsBrq
  // the request flag; with AValidate invalid data raises.
  std::function<void(TGetDbData& AGateway, schema::TQ3DataSet& ARow, const TBookingData& ABooking,
                     int32_t AFullDayInd, bool AIsBrq, bool ASetAdditional, bool AValidate)>
      SetBookingData;
  // The calculator over the session, the booking, its row and the loading
  // assumed for time without a diary.
  std::function<std::unique_ptr<IKovMaxLoadingCalc>(
      database::TQ3Database& ASession, const TBookingData& ABooking, schema::TQ3DataSet& ARow,
      double ADefaultNoDiaryTimeLoading)>
      CreateMaxLoadingCalc;
};

// The booking layers are not part of the program (or have not installed
// both hooks yet).
class EMaxLoadingCalcMissing : public kov::Exception {
 public:
  KOV_ERROR_NAME("EMaxLoadingCalcMissing")
  EMaxLoadingCalcMissing()
      : kov::Exception("No maximum-loading calculator or booking row writer is installed") {}
};

// Start-up only (and tests): installs the hooks; answers the ones replaced.
TMaxLoadingHooks SetMaxLoadingHooks(TMaxLoadingHooks AHooks);
// The installed hooks; EMaxLoadingCalcMissing unless both are set.
const TMaxLoadingHooks& RequireMaxLoadingHooks();

}  // namespace kov::gateway
