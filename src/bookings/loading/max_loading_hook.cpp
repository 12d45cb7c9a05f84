#include "bookings/loading/max_loading_hook.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "bookings/loading/max_loading.h"
#include "gateway/max_loading_hooks.h"

namespace kov::bookings {

namespace {

// The gateway's calculator interface over the booking logic's calculator,
// which evaluates the booking's conflict fields over the row the gateway
// wrote the edited booking into.
class TGatewayMaxLoadingCalc final : public gateway::IKovMaxLoadingCalc {
 public:
  TGatewayMaxLoadingCalc(database::TQ3Database& ASession, const gateway::TBookingData& ABooking,
                         schema::TQ3DataSet& ARow, int32_t ADefaultLoading)
      : fCalc(ASession, ABooking, &ARow, ADefaultLoading) {}

  double GetMaxLoading() override { return fCalc.GetMaxLoading(); }
  std::string GetIsAutoFittable() override { return fCalc.GetIsAutoFittable(); }

 private:
  TKovMaxLoadingCalc fCalc;
};

// The setting is a whole percentage; a value outside 32 bits (or not a
// number) is held to the range rather than converted with undefined result.
int32_t WholeLoading(double ALoading) {
  if (std::isnan(ALoading)) return 0;
  constexpr double lowest = std::numeric_limits<int32_t>::min();
  constexpr double highest = std::numeric_limits<int32_t>::max();
  if (ALoading <= lowest) return std::numeric_limits<int32_t>::min();
  if (ALoading >= highest) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::lround(ALoading));
}

}  // namespace

void RegisterMaxLoadingCalc() {
  gateway::TMaxLoadingHooks hooks = gateway::SetMaxLoadingHooks({});
  hooks.CreateMaxLoadingCalc = [](database::TQ3Database& ASession,
                                  const gateway::TBookingData& ABooking, schema::TQ3DataSet& ARow,
                                  double ADefaultNoDiaryTimeLoading)
      -> std::unique_ptr<gateway::IKovMaxLoadingCalc> {
    return std::make_unique<TGatewayMaxLoadingCalc>(ASession, ABooking, ARow,
                                                    WholeLoading(ADefaultNoDiaryTimeLoading));
  };
  gateway::SetMaxLoadingHooks(std::move(hooks));
}

}  // namespace kov::bookings
